#include "appdir.h"
#include "application.h"
#include "openrecorder.h"
#include "pagescript.h"
#include "Unit1.h"
#include "windowtest.h"

#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

using testsupport::engineView;
using testsupport::evaluate;

namespace {

const QStringList recordedSchemes = {u"http"_s, u"https"_s, u"mailto"_s,
                                     u"foo"_s,  u"smb"_s,   u"ssh"_s};

QUrl fixture(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral(LUMORA_TEST_DATA "/") + name);
}

// Shows a page and waits until it is the one in the view, loaded; the start page may still
// be on its way when a test begins.
bool show(TWebBrowser *view, const QUrl &url)
{
    if (!QTest::qWaitFor([view] { return view->hasPage(); }, 20000))
        return false;
    QSignalSpy loaded(view, &TWebBrowser::loadFinished);
    view->navigate(url);
    return QTest::qWaitFor(
        [&] {
            return view->url() == url && !engineView(view)->page()->isLoading() &&
                   std::any_of(loaded.cbegin(), loaded.cend(),
                               [](const QList<QVariant> &ok) { return ok.first().toBool(); });
        },
        20000);
}

void click(TWebBrowser *view, QPoint at)
{
    QTest::mouseClick(engineView(view)->focusProxy(), Qt::LeftButton, {}, at);
}

// The engine drops input until a new page is composited: click a spot of the page that does
// nothing until the page counts a press (its window.seen).
bool untilPageHears(TWebBrowser *view, QPoint at)
{
    return QTest::qWaitFor(
        [&] {
            click(view, at);
            return QTest::qWaitFor([&] { return evaluate(view, u"window.seen"_s).toInt() > 0; },
                                   500);
        },
        15000);
}

// The same without the mouse: Shift, which is no user activation to the engine and no user
// action to the program, until the page counts a key.
bool untilPageHearsKeys(TWebBrowser *view)
{
    view->setFocus();
    return QTest::qWaitFor(
        [&] {
            QTest::keyClick(engineView(view)->focusProxy(), Qt::Key_Shift);
            return QTest::qWaitFor([&] { return evaluate(view, u"window.keys"_s).toInt() > 0; },
                                   500);
        },
        15000);
}

// Types into the page and waits until its handlers have run for every key (window.typed).
// Whatever they asked for has reached the program by the time the page answers.
bool typeIntoPage(TWebBrowser *view, const QString &letters)
{
    const int before = evaluate(view, u"window.typed"_s).toInt();
    QTest::keyClicks(engineView(view)->focusProxy(), letters);
    return QTest::qWaitFor(
        [&] { return evaluate(view, u"window.typed"_s).toInt() == before + letters.size(); },
        10000);
}

} // namespace

// What a page shown in the view can and cannot do to the desktop and the window.
class PageTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openLoopAtLoadOpensNothing();
    void oneClickOpensExactlyOne();
    void enterOnLinkOpensExactlyOne();
    void blankLinkToContentPageShowsInView();
    void otherSchemesGoNowhere_data();
    void otherSchemesGoNowhere();
    void dialogLoopLeavesWindowAnswering();
    void pageCannotHoldTheButtons();
    void killedRendererComesBack();

private:
    std::unique_ptr<TForm1> form;
    OpenRecorder recorder;
};

void PageTest::initTestCase()
{
    // A page among the program's own, beside the shipped ones.
    const QString inside = app::AppDir() + u"data/blank-inside.htm"_s;
    QFile::remove(inside);
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_TEST_DATA "/blank-inside.htm"), inside));
}

void PageTest::init()
{
    testsupport::recordOpens(recorder, recordedSchemes);
    form = std::make_unique<TForm1>();
    form->resize(991, 673);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void PageTest::cleanup()
{
    form.reset();
    testsupport::stopRecordingOpens(recordedSchemes);
}

// Catches a page that floods the desktop with browser windows nobody asked for, at its load
// or at keys typed that ask for no address.
void PageTest::openLoopAtLoadOpensNothing()
{
    QVERIFY(show(form->WebBrowser1, fixture(u"open-flood.htm"_s)));
    QCOMPARE(evaluate(form->WebBrowser1, u"window.tries"_s).toInt(), 30);
    // The engine lets the page's ask at each letter through as the user's own.
    QVERIFY(untilPageHearsKeys(form->WebBrowser1));
    QVERIFY(typeIntoPage(form->WebBrowser1, u"abc1"_s));
    QCOMPARE(recorder.opened, QList<QUrl>());
    // A click on the page afterwards is no licence for what was asked before it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            click(form->WebBrowser1, QPoint(50, 50));
            return evaluate(form->WebBrowser1, u"document.hasFocus()"_s).toBool();
        },
        15000));
    QCOMPARE(evaluate(form->WebBrowser1, u"window.tries"_s).toInt(), 30);
    QCOMPARE(recorder.opened, QList<QUrl>());
}

// Catches a click whose handler opens several windows, or a link that opens none.
void PageTest::oneClickOpensExactlyOne()
{
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, fixture(u"blank-flood.htm"_s)));
    QVERIFY(untilPageHears(view, QPoint(50, 100)));
    QCOMPARE(recorder.opened, QList<QUrl>());

    click(view, QPoint(view->width() * 3 / 4, 100));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.opened.size(), 1, 10000);
    // The click's handler asked five times and the link once more; all of that is done by
    // the time the page answers a later question.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, u"window.clicks"_s).toInt(), 1, 10000);
    QCOMPARE(evaluate(view, u"1"_s).toInt(), 1);
    QCOMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened.first().host(), u"www.example.com"_s);
    // Those asks the engine stops itself. Letters typed after the click are no click, yet
    // the engine lets the page's ask at each through: the click has had its address.
    QVERIFY(typeIntoPage(view, u"abc"_s));
    QCOMPARE(recorder.opened.size(), 1);

    // The next click is the user's again and may open one more.
    click(view, QPoint(view->width() * 3 / 4, 100));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.opened.size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, u"window.clicks"_s).toInt(), 2, 10000);
    QCOMPARE(recorder.opened.size(), 2);
}

// Catches a keyboard user who cannot open a new-window link, or opens several with one key.
void PageTest::enterOnLinkOpensExactlyOne()
{
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, fixture(u"blank-flood.htm"_s)));
    QCOMPARE(evaluate(view, u"document.getElementById('link').focus(); document.activeElement.id"_s)
                 .toString(),
             u"link"_s);
    QVERIFY(untilPageHearsKeys(view));
    QCOMPARE(recorder.opened, QList<QUrl>());

    QTest::keyClick(engineView(view)->focusProxy(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.opened.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, u"window.clicks"_s).toInt(), 1, 10000);
    QCOMPARE(evaluate(view, u"1"_s).toInt(), 1);
    QCOMPARE(recorder.opened.size(), 1);
    // The key has had its address; the letters after it, each a user activation to the
    // engine, are none to the program.
    QVERIFY(typeIntoPage(view, u"abc"_s));
    QCOMPARE(recorder.opened.size(), 1);
}

// Catches a new-window link to one of the program's own pages doing nothing, or going to
// the browser.
void PageTest::blankLinkToContentPageShowsInView()
{
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, QUrl::fromLocalFile(app::AppDir() + u"data/blank-inside.htm"_s)));
    QVERIFY(untilPageHears(view, QPoint(50, 30)));
    QSignalSpy loaded(view, &TWebBrowser::loadFinished);
    click(view, QPoint(100, 200));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(view->url(), QUrl::fromLocalFile(app::AppDir() + u"data/联系我们.htm"_s));
    QCOMPARE(recorder.opened, QList<QUrl>());
}

void PageTest::otherSchemesGoNowhere_data()
{
    QTest::addColumn<QString>("target"); // "load:" first: the page goes there by script at load
    QTest::addColumn<QList<QUrl>>("opened");

    QTest::newRow("link to a made-up scheme") << u"foo:bar"_s << QList<QUrl>();
    QTest::newRow("link to a network share") << u"smb://server/share/"_s << QList<QUrl>();
    QTest::newRow("link to a shell login") << u"ssh://user@host"_s << QList<QUrl>();
    QTest::newRow("link to a file outside the pages") << u"file:///etc/hostname"_s << QList<QUrl>();
    QTest::newRow("script at load to a made-up scheme") << u"load:foo:bar"_s << QList<QUrl>();
    QTest::newRow("script at load to a mail address")
        << u"load:mailto:info@example.com"_s << QList<QUrl>();
    QTest::newRow("clicked mail link")
        << u"mailto:info@example.com"_s << QList<QUrl>{QUrl(u"mailto:info@example.com"_s)};
}

// Catches the engine handing schemes to the desktop by itself, past the program's rule, and
// a page sent to a local file that is not one of the program's pages.
void PageTest::otherSchemesGoNowhere()
{
    QFETCH(QString, target);
    QFETCH(QList<QUrl>, opened);

    TWebBrowser *view = form->WebBrowser1;
    const bool atLoad = target.startsWith(u"load:");
    const QUrl bad(atLoad ? target.mid(5) : target);
    QVERIFY(show(view, fixture(u"clicks.htm"_s)));
    // The engine's last word on the address: it stopped or failed the load, or handed it on.
    bool settled = false;
    connect(engineView(view)->page(), &QWebEnginePage::loadingChanged, this,
            [&](const QWebEngineLoadingInfo &info) {
                if (info.url() == bad && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                    settled = true;
            });
    QUrl page = fixture(u"schemes.htm"_s);
    page.setFragment(target);
    if (atLoad) {
        view->navigate(page);
    } else {
        QVERIFY(show(view, page));
        QVERIFY(untilPageHears(view, QPoint(50, 30)));
        click(view, QPoint(50, 200));
    }
    QTRY_VERIFY_WITH_TIMEOUT(settled || !recorder.opened.isEmpty(), 15000);
    QCOMPARE(evaluate(view, u"1"_s).toInt(), 1);
    QCOMPARE(recorder.opened, opened);
    QCOMPARE(view->url(), page);
}

// Catches a page whose stream of dialogs keeps the user from the rest of the window.
void PageTest::dialogLoopLeavesWindowAnswering()
{
    int boxes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->reject();
        }
    });
    poll.start(50);
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(QTest::qWaitFor(
        [view] { return view->hasPage() && !engineView(view)->page()->isLoading(); }, 20000));
    view->navigate(fixture(u"dialogs.htm"_s));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), u"done"_s, 20000);
    QCOMPARE(boxes, 1);
    QCOMPARE(evaluate(view, u"JSON.stringify(window.answers)"_s).toString(), u"[false,null]"_s);

    // The window still does what a click asks.
    QSignalSpy loaded(view, &TWebBrowser::loadFinished);
    QTest::mouseClick(form->suiButton7, Qt::LeftButton);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(view->url(), QUrl::fromLocalFile(app::AppDir() + u"data/联系我们.htm"_s));
    QCOMPARE(boxes, 1);
}

// Catches a page that, its message box spent, keeps every button from showing another page
// by asking to stay (beforeunload): the question would be answered "stay" without a box.
void PageTest::pageCannotHoldTheButtons()
{
    int boxes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->reject();
        }
    });
    poll.start(50);
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, fixture(u"leave-guard.htm"_s)));
    QTRY_COMPARE(boxes, 1);
    // The engine asks before leaving only a page the user has used.
    QVERIFY(untilPageHears(view, QPoint(50, 50)));

    QSignalSpy loaded(view, &TWebBrowser::loadFinished);
    QTest::mouseClick(form->suiButton7, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(),
                              QUrl::fromLocalFile(app::AppDir() + u"data/联系我们.htm"_s), 20000);
    QCOMPARE(boxes, 1);
}

// Catches a page view left blank when its renderer dies, or reloading without end.
void PageTest::killedRendererComesBack()
{
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, fixture(u"clicks.htm"_s)));
    const qint64 renderer = engineView(view)->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QSignalSpy died(engineView(view)->page(), &QWebEnginePage::renderProcessTerminated);
    QSignalSpy loaded(view, &TWebBrowser::loadFinished);
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
    QVERIFY(died.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().first().toBool(), 20000);
    const qint64 again = engineView(view)->page()->renderProcessPid();
    QVERIFY(again > 0 && again != renderer);
    QCOMPARE(view->url(), fixture(u"clicks.htm"_s));
    QCOMPARE(evaluate(view, u"Array.isArray(window.seen)"_s).toBool(), true);

    // Killed again before anyone used the page, it stays down rather than crash in a loop,
    // and the next page the program shows comes up as ever.
    QSignalSpy started(view, &TWebBrowser::loadStarted);
    QCOMPARE(::kill(pid_t(again), SIGKILL), 0);
    QVERIFY(died.wait(20000));
    QVERIFY(!started.wait(3000));
    QTest::mouseClick(form->suiButton7, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(),
                              QUrl::fromLocalFile(app::AppDir() + u"data/联系我们.htm"_s), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(engineView(view)->page()->renderProcessPid() > 0, 20000);
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<PageTest>(argc, argv);
}

#include "page_test.moc"
