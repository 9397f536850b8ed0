#include "actions.h"
#include "appdir.h"
#include "application.h"
#include "gbkencoder.h"
#include "openrecorder.h"
#include "profilereader.h"
#include "Unit1.h"
#include "urls.h"
#include "windowtest.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString linkMapPath()
{
    return app::AppDir() + u"kc.dll"_s;
}

void writeLinkMap(const QByteArray &gbk)
{
    QFile file(linkMapPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(gbk);
}

// The checker's encoder, which works wherever the program does: Qt on macOS has no GBK.
QByteArray gbk(const QString &text)
{
    bool ok = false;
    return nav::encodeGbk(text, &ok);
}

} // namespace

// Every click of the window, through real mouse events, to its outcome.
class ClicksTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void buttonsAndLogo_data();
    void buttonsAndLogo();
    void builtInNodeBeatsLinkMap();
    void consultationNodeIgnoresLinkMap();
    void linkMapNodesFollowTheFile();
    void withoutLinkMapOnlyBuiltInsAct();
    void shippedLinkMapCoversTheCatalogue();
    void exitNodeOpensForumOnceAndEnds();

private:
    bool clickNode(const QString &caption);
    bool waitForPage(const QString &name);

    std::unique_ptr<TForm1> form;
    OpenRecorder recorder;
};

void ClicksTest::init()
{
    QFile::remove(linkMapPath());
    testsupport::recordOpens(recorder);
    form = std::make_unique<TForm1>();
    QVERIFY(testsupport::showWithStartPage(*form));
}

void ClicksTest::cleanup()
{
    form.reset();
    testsupport::stopRecordingOpens();
    QFile::remove(linkMapPath());
}

bool ClicksTest::clickNode(const QString &caption)
{
    const auto found = form->TreeView1->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    QTreeWidgetItem *item = found.first();
    if (item->parent())
        item->parent()->setExpanded(true);
    form->TreeView1->scrollToItem(item);
    QTest::qWait(20); // let the tree lay out and scroll, as it has before a user can aim
    QTest::mouseClick(form->TreeView1->viewport(), Qt::LeftButton, {},
                      form->TreeView1->visualItemRect(item).center());
    return form->TreeView1->selectedNode() == item;
}

// Shows a different page first, so that a page arriving is this click's doing.
bool ClicksTest::waitForPage(const QString &name)
{
    return QTest::qWaitFor(
        [&] {
            return form->WebBrowser1->url() == testsupport::pageUrl(name) &&
                   !form->WebBrowser1->title().isEmpty();
        },
        20000);
}

void ClicksTest::buttonsAndLogo_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("page"); // shown in the window, or empty
    QTest::addColumn<QUrl>("address"); // opened outside, or empty

    QTest::newRow("guide") << u"suiButton1"_s << u"报考指南.htm"_s << QUrl();
    QTest::newRow("textbook order") << u"suiButton2"_s << QString() << links::TextbookOrderUrl();
    QTest::newRow("courses") << u"suiButton3"_s << u"课程资料.htm"_s << QUrl();
    QTest::newRow("past papers") << u"suiButton4"_s << u"课程资料.htm"_s << QUrl();
    QTest::newRow("question bank") << u"suiButton5"_s << u"课程资料.htm"_s << QUrl();
    QTest::newRow("forum") << u"suiButton6"_s << QString() << links::ForumBoardUrl();
    QTest::newRow("contact") << u"suiButton7"_s << u"联系我们.htm"_s << QUrl();
    QTest::newRow("consultation") << u"suiButton8"_s << QString() << links::ConsultationUrl();
    QTest::newRow("logo") << u"Image1"_s << QString() << links::HomePageUrl();
}

// Catches a button or the logo wired to the wrong page or address, or doing two things.
void ClicksTest::buttonsAndLogo()
{
    QFETCH(QString, control);
    QFETCH(QString, page);
    QFETCH(QUrl, address);

    // Start from a page no button shows.
    form->ShowContentPage(u"报考指南.htm"_s == page ? u"联系我们.htm"_s : u"报考指南.htm"_s);
    QVERIFY(waitForPage(u"报考指南.htm"_s == page ? u"联系我们.htm"_s : u"报考指南.htm"_s));
    const QUrl before = form->WebBrowser1->url();

    QWidget *widget = form->findChild<QWidget *>(control);
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());

    if (!page.isEmpty()) {
        QVERIFY(waitForPage(page));
        QCOMPARE(recorder.opened, QList<QUrl>());
    } else {
        QTRY_COMPARE(recorder.opened, QList<QUrl>{address});
        QTest::qWait(200);
        QCOMPARE(form->WebBrowser1->url(), before);
    }
}

// Catches the link map being read before the built-in captions are tested.
void ClicksTest::builtInNodeBeatsLinkMap()
{
    writeLinkMap(gbk(u"[kc]\r\n辅导课程和资料精选=http://elsewhere.example/\r\n"_s));
    QVERIFY(clickNode(u"辅导课程和资料精选"_s));
    QVERIFY(waitForPage(u"课程资料.htm"_s));
    QTest::qWait(200);
    QCOMPARE(recorder.opened, QList<QUrl>());
}

// Catches the consultation node taking its address from the file.
void ClicksTest::consultationNodeIgnoresLinkMap()
{
    writeLinkMap(gbk(u"[kc]\r\n在线咨询=http://elsewhere.example/\r\n"_s));
    QVERIFY(clickNode(u"在线咨询"_s));
    QTRY_COMPARE(recorder.opened, QList<QUrl>{links::ConsultationUrl()});
}

// Catches targets not opened, cached between clicks, or opened with blanks left on.
void ClicksTest::linkMapNodesFollowTheFile()
{
    writeLinkMap(gbk(
        u"[kc]\r\n《综合素质（小学）》考试题库 =  http://www.example.com/tiku/a.html  \r\n"
        "vip会员服务=http://www.example.com/vip/\r\n考试题库=http://www.example.com/tiku/\r\n"_s));
    QVERIFY(clickNode(u"《综合素质（小学）》考试题库"_s));
    QTRY_COMPARE(recorder.opened, QList<QUrl>{QUrl(u"http://www.example.com/tiku/a.html"_s)});

    // Latin letters match whatever their case in the file; a group opens and looks up too.
    QVERIFY(clickNode(u"VIP会员服务"_s));
    QTRY_COMPARE(recorder.opened.size(), 2);
    QCOMPARE(recorder.opened.last(), QUrl(u"http://www.example.com/vip/"_s));
    QVERIFY(clickNode(u"考试题库"_s));
    QTRY_COMPARE(recorder.opened.size(), 3);
    QCOMPARE(recorder.opened.last(), QUrl(u"http://www.example.com/tiku/"_s));
    QVERIFY(form->TreeView1->selectedNode()->isExpanded());

    // An edit takes effect at the next click, without a restart.
    writeLinkMap(
        gbk(u"[kc]\r\n《综合素质（小学）》考试题库=http://www.example.com/tiku/b.html\r\n"_s));
    QVERIFY(clickNode(u"《综合素质（小学）》考试题库"_s));
    QTRY_COMPARE(recorder.opened.size(), 4);
    QCOMPARE(recorder.opened.last(), QUrl(u"http://www.example.com/tiku/b.html"_s));

    // A group without an entry only opens in the tree.
    QVERIFY(clickNode(u"精讲班视频课程"_s));
    QTest::qWait(200);
    QCOMPARE(recorder.opened.size(), 4);
    QVERIFY(form->TreeView1->selectedNode()->isExpanded());
}

// Catches nodes doing something when the link map is missing.
void ClicksTest::withoutLinkMapOnlyBuiltInsAct()
{
    for (const QString &caption : {u"教材辅导在线订购"_s, u"VIP会员服务"_s, u"考试题库"_s,
                                   u"《综合素质（中学）》专用教材"_s})
        QVERIFY2(clickNode(caption), qUtf8Printable(caption));
    QTest::qWait(300);
    QCOMPARE(recorder.opened, QList<QUrl>());
    QVERIFY(!QFile::exists(linkMapPath()));

    QVERIFY(clickNode(u"联系我们"_s));
    QVERIFY(waitForPage(u"联系我们.htm"_s));
}

// Catches the exit node skipping the close path, opening the forum more than once, or
// leaving the event loop running. It ends the application's loop, so it comes last.
void ClicksTest::exitNodeOpensForumOnceAndEnds()
{
    // The program's loop ends when its last window closes, as Qt has it by default; the
    // test framework turns that off, and it is turned on again here.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // The loop the program runs, here with the click in it; the node must end it. Should it
    // not, the loop is ended after a while with a code the node would not give.
    bool clicked = false;
    QTimer::singleShot(0, form.get(), [&] { clicked = clickNode(u"退出"_s); });
    QTimer::singleShot(15000, qApp, [] { QCoreApplication::exit(1); });
    const int code = QApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(code, 0);
    QVERIFY(clicked);
    QVERIFY(!form->isVisible());
    QCOMPARE(recorder.opened, QList<QUrl>{links::ForumBoardUrl()});
}

// Catches a shipped link map that misses a caption of the tree, holds a key matching
// none (a typo), or holds something other than a web address.
void ClicksTest::shippedLinkMapCoversTheCatalogue()
{
    QFile shipped(QStringLiteral(LUMORA_SOURCE_DIR "/data/kc.dll"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = shipped.readAll();
    QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE"),
             "the map is plain GBK");
    const QString text = nav::decodeProfileText(bytes);

    QStringList served;
    for (QTreeWidgetItemIterator it(form->TreeView1); *it; ++it) {
        const QString caption = (*it)->text(0);
        if (nav::decideTreeClick(caption).outcome != nav::Outcome::LookUp)
            continue;
        served.append(caption);
        const QUrl target(nav::readProfileString(text, u"kc", caption));
        QVERIFY2(target.isValid() && target.scheme() == u"http" && !target.host().isEmpty(),
                 qUtf8Printable(caption));
    }
    QCOMPARE(served.size(), 58);

    // Every key of the section names a caption that goes to the map.
    bool inSection = false;
    int keys = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            inSection = line == u"[kc]";
            continue;
        }
        if (!inSection)
            continue;
        const QString key = line.left(line.indexOf(u'=')).trimmed().toString();
        QVERIFY2(served.contains(key), qUtf8Printable(u"no such caption: "_s + key));
        ++keys;
    }
    QCOMPARE(keys, 58);
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<ClicksTest>(argc, argv);
}

#include "clicks_test.moc"
