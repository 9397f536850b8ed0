#include "appdir.h"
#include "pagescript.h"
#include "Unit1.h"
#include "windowtest.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWheelEvent>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::engineView;
using testsupport::evaluate;

namespace {

using Keys = QList<QKeyCombination>;

QUrl fixture(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral(LUMORA_TEST_DATA "/") + name);
}

// Waits until the view shows this address, loaded.
bool loaded(TWebBrowser *view, const QUrl &url)
{
    return QTest::qWaitFor(
        [&] {
            return view->hasPage() && view->url() == url && !engineView(view)->page()->isLoading();
        },
        20000);
}

bool show(TWebBrowser *view, const QUrl &url)
{
    if (!QTest::qWaitFor([view] { return view->hasPage(); }, 20000))
        return false;
    view->navigate(url);
    return loaded(view, url);
}

// A key as a person gives it: to whatever has the focus.
void press(QKeyCombination key)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

void ctrlWheel(TWebBrowser *view, int angleDelta, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = engineView(view)->focusProxy();
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, angleDelta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// The zoom the page itself is drawn at: the engine scales its CSS pixel by it.
qreal drawnZoom(TWebBrowser *view)
{
    return evaluate(view, u"window.devicePixelRatio"_s).toReal() / view->devicePixelRatioF();
}

bool zoomIs(TWebBrowser *view, qreal level)
{
    const auto near = [level](qreal value) { return qAbs(value - level) < 0.005; };
    return near(view->zoomLevel()) && QTest::qWaitFor([&] { return near(drawnZoom(view)); }, 10000);
}

// How often a text stands in the page's visible text, whatever its case, counted by the page.
int countInPage(TWebBrowser *view, const QString &term)
{
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{term}).toJson(QJsonDocument::Compact));
    return evaluate(view, uR"((() => {
        const text = document.body.innerText.toLowerCase();
        const term = %1[0].toLowerCase();
        let n = 0;
        for (let i = text.indexOf(term); i >= 0; i = text.indexOf(term, i + term.length))
            ++n;
        return n;
    })())"_s.arg(quoted))
        .toInt();
}

// Text into the focused control: typed key by key, or composed and then committed, as an
// input method gives Chinese text.
void enterText(const QString &text, bool byInputMethod)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    if (!byInputMethod) {
        QTest::keyClicks(target, text);
        return;
    }
    QInputMethodEvent composing(text.left(1), {});
    QApplication::sendEvent(target, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(target, &commit);
}

QString countText(int active, int total)
{
    return total == 0 ? u"无匹配"_s : u"第 %1 处，共 %2 处"_s.arg(active).arg(total);
}

// The match the count shows as the current one, when it is one of so many; 0 otherwise.
// Which match comes first depends on where the engine starts in the page.
int activeOf(const QString &count, int total)
{
    for (int active = 1; active <= total; ++active)
        if (count == countText(active, total))
            return active;
    return 0;
}

// Pixels of the marks the engine puts on matches: yellow, and orange for the current one.
int markedPixels(TWebBrowser *view)
{
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int marked = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            const bool yellow = qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) < 20;
            const bool orange =
                qAbs(qRed(c) - 255) < 10 && qAbs(qGreen(c) - 150) < 10 && qAbs(qBlue(c) - 50) < 10;
            if (yellow || orange)
                ++marked;
        }
    return marked;
}

} // namespace

// The page view's reading keys on the real engine: zoom, the view's history, find in the
// page, print and reload, given as a person gives them, to whatever has the focus.
class ReadingTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void zoomKeys_data();
    void zoomKeys();
    void wheelAndKeysShareOneLevel();
    void zoomHoldsForEveryPageOfTheRun();
    void backAndForward();
    void refreshLoadsAgain();
    void findCounts_data();
    void findCounts();
    void findWrapsBothWays_data();
    void findWrapsBothWays();
    void findBarCloses_data();
    void findBarCloses();
    void findFollowsThePageShown();
    void printToPdfKeepsTheText();
    void printDialog_data();
    void printDialog();

private:
    bool focus(QWidget *widget);
    bool openFindBarWith(const QString &term);

    std::unique_ptr<TForm1> form;
};

void ReadingTest::init()
{
    form = std::make_unique<TForm1>();
    form->resize(991, 673);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(loaded(form->WebBrowser1, testsupport::pageUrl(u"课程资料.htm"_s)));
    QVERIFY(focus(form->WebBrowser1));
}

void ReadingTest::cleanup()
{
    form.reset();
}

bool ReadingTest::focus(QWidget *widget)
{
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        return false;
    widget->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }, 5000);
}

void ReadingTest::zoomKeys_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<qreal>("level");

    const QKeyCombination in(Qt::ControlModifier, Qt::Key_Equal);
    const QKeyCombination plus(Qt::ControlModifier, Qt::Key_Plus);
    const QKeyCombination keypadPlus(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus);
    const QKeyCombination out(Qt::ControlModifier, Qt::Key_Minus);
    const QKeyCombination keypadOut(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus);
    const QKeyCombination reset(Qt::ControlModifier, Qt::Key_0);
    const QKeyCombination keypadReset(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_0);

    QTest::newRow("Ctrl+=") << u"page"_s << Keys{in} << 1.1;
    QTest::newRow("Ctrl++") << u"page"_s << Keys{plus} << 1.1;
    QTest::newRow("keypad Ctrl++") << u"page"_s << Keys{keypadPlus} << 1.1;
    QTest::newRow("Ctrl+-") << u"page"_s << Keys{out} << 0.9;
    QTest::newRow("keypad Ctrl+-") << u"page"_s << Keys{keypadOut} << 0.9;
    QTest::newRow("steps up") << u"page"_s << Keys{in, plus, in, in} << 1.75;
    QTest::newRow("steps down") << u"page"_s << Keys{out, out, out, out, out} << 0.5;
    QTest::newRow("up and down") << u"page"_s << Keys{in, in, out} << 1.1;
    QTest::newRow("no further than 500 %") << u"page"_s << Keys(12, in) << 5.0;
    QTest::newRow("no further than 25 %") << u"page"_s << Keys(12, out) << 0.25;
    QTest::newRow("Ctrl+0 after steps up") << u"page"_s << Keys{in, in, reset} << 1.0;
    QTest::newRow("Ctrl+0 after steps down") << u"page"_s << Keys{out, out, reset} << 1.0;
    QTest::newRow("keypad Ctrl+0") << u"page"_s << Keys{in, keypadReset} << 1.0;
    QTest::newRow("in the tree") << u"tree"_s << Keys{in, in} << 1.25;
    QTest::newRow("on a button") << u"button"_s << Keys{out} << 0.9;
    QTest::newRow("in the find field") << u"find field"_s << Keys{in, plus, out} << 1.1;
}

// Catches a zoom key that does nothing, steps other than the browser's, stops short of or
// goes past the ends, leaves the engine drawing at another level than the program's, or
// only works while the page has the focus.
void ReadingTest::zoomKeys()
{
    QFETCH(QString, focused);
    QFETCH(Keys, keys);
    QFETCH(qreal, level);

    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(zoomIs(view, 1.0));
    if (focused == u"tree") {
        QVERIFY(focus(form->TreeView1));
    } else if (focused == u"button") {
        QVERIFY(focus(form->suiButton1));
    } else if (focused == u"find field") {
        press(QKeyCombination(Qt::ControlModifier, Qt::Key_F));
        QTRY_VERIFY(form->FindEdit1->hasFocus());
    }
    for (QKeyCombination key : keys)
        press(key);
    QVERIFY2(zoomIs(view, level),
             qUtf8Printable(
                 u"program %1, page drawn at %2"_s.arg(view->zoomLevel()).arg(drawnZoom(view))));
    // The rest of the window keeps its size.
    QCOMPARE(form->TreeView1->font().pixelSize(), 14);
    QCOMPARE(form->suiButton1->size(), QSize(96, 73));
}

// Catches Ctrl+wheel stepping a level of the engine's own beside the keys' one, which Ctrl+0
// would not undo and the next page would forget, and a plain wheel changing the zoom.
void ReadingTest::wheelAndKeysShareOneLevel()
{
    TWebBrowser *view = form->WebBrowser1;
    ctrlWheel(view, 120, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.1));
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_Equal));
    QVERIFY(zoomIs(view, 1.25));
    // A fine-grained wheel sends a notch in parts.
    for (int i = 0; i < 4; ++i)
        ctrlWheel(view, 30, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.5));
    ctrlWheel(view, -240, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.1));
    ctrlWheel(view, -120, Qt::NoModifier);
    QTest::qWait(200);
    QVERIFY(zoomIs(view, 1.1));
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_0));
    QVERIFY(zoomIs(view, 1.0));
    ctrlWheel(view, 360, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.5));
    // Part of a notch one way, then a whole notch back: the part is not held against it.
    ctrlWheel(view, 60, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.5));
    ctrlWheel(view, -120, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.25));
    ctrlWheel(view, -60, Qt::ControlModifier);
    ctrlWheel(view, 120, Qt::ControlModifier);
    QVERIFY(zoomIs(view, 1.5));
}

// Catches a zoom the next page forgets, whether the program shows it or a link leads there,
// and a level that outlives its window.
void ReadingTest::zoomHoldsForEveryPageOfTheRun()
{
    TWebBrowser *view = form->WebBrowser1;
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_Equal));
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_Equal));
    QVERIFY(zoomIs(view, 1.25));

    QTest::mouseClick(form->suiButton7, Qt::LeftButton);
    QVERIFY(loaded(view, testsupport::pageUrl(u"联系我们.htm"_s)));
    QVERIFY(zoomIs(view, 1.25));
    QVERIFY(show(view, fixture(u"find.htm"_s)));
    QVERIFY(zoomIs(view, 1.25));
    QVERIFY(focus(view));
    press(QKeyCombination(Qt::AltModifier, Qt::Key_Left));
    QVERIFY(loaded(view, testsupport::pageUrl(u"联系我们.htm"_s)));
    QVERIFY(zoomIs(view, 1.25));

    // A new window starts at 100 %, whatever the last one had.
    form.reset();
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(loaded(form->WebBrowser1, testsupport::pageUrl(u"课程资料.htm"_s)));
    QVERIFY(zoomIs(form->WebBrowser1, 1.0));
}

// Catches Alt+Left and Alt+Right doing nothing, going past the ends of the history, or
// a page shown by a button that is no step in it.
void ReadingTest::backAndForward()
{
    TWebBrowser *view = form->WebBrowser1;
    const QString startTitle = view->title();
    QVERIFY(!startTitle.isEmpty());

    // A link in the start page, followed with a click on it.
    const QVariantList at = evaluate(view, uR"((() => {
        const link = [...document.links].find(a => a.getAttribute('href') === '报考指南.htm');
        link.scrollIntoView({block: 'center'});
        const r = link.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    })())"_s)
                                .toList();
    QCOMPARE(at.size(), 2);
    const QPoint linkAt(at[0].toInt(), at[1].toInt());
    const QUrl guide = testsupport::pageUrl(u"报考指南.htm"_s);
    // The engine drops presses until the page it shows is on screen; clicked again, a link
    // already loading would start over.
    QSignalSpy started(view, &TWebBrowser::loadStarted);
    QVERIFY(QTest::qWaitFor(
        [&] {
            QTest::mouseClick(engineView(view)->focusProxy(), Qt::LeftButton, {}, linkAt);
            return started.wait(500);
        },
        15000));
    QVERIFY(loaded(view, guide));
    const QString guideTitle = view->title();
    QVERIFY(guideTitle != startTitle);

    QTest::mouseClick(form->suiButton7, Qt::LeftButton);
    const QUrl contact = testsupport::pageUrl(u"联系我们.htm"_s);
    QVERIFY(loaded(view, contact));
    const QString contactTitle = view->title();

    struct Step
    {
        QKeyCombination key;
        QUrl url;
        QString title;
    };
    const QKeyCombination back(Qt::AltModifier, Qt::Key_Left);
    const QKeyCombination forward(Qt::AltModifier, Qt::Key_Right);
    const QList<Step> steps = {
        {back, guide, guideTitle},
        {back, testsupport::pageUrl(u"课程资料.htm"_s), startTitle},
        {back, testsupport::pageUrl(u"课程资料.htm"_s), startTitle},
        {forward, guide, guideTitle},
        {forward, contact, contactTitle},
        {forward, contact, contactTitle},
    };
    QVERIFY(focus(view));
    for (const Step &step : steps) {
        press(step.key);
        QVERIFY(loaded(view, step.url));
        QTRY_COMPARE(view->title(), step.title);
    }
    // The keys act with the focus in the tree too.
    QVERIFY(focus(form->TreeView1));
    press(back);
    QVERIFY(loaded(view, guide));
    QTRY_COMPARE(view->title(), guideTitle);
}

// Catches F5 doing nothing, or showing another page than the one shown.
void ReadingTest::refreshLoadsAgain()
{
    TWebBrowser *view = form->WebBrowser1;
    QCOMPARE(evaluate(view, u"window.mark = 7; window.mark"_s).toInt(), 7);
    QSignalSpy finished(view, &TWebBrowser::loadFinished);
    press(QKeyCombination(Qt::NoModifier, Qt::Key_F5));
    QVERIFY(finished.wait(20000));
    QVERIFY(loaded(view, testsupport::pageUrl(u"课程资料.htm"_s)));
    QCOMPARE(evaluate(view, u"typeof window.mark"_s).toString(), u"undefined"_s);
}

bool ReadingTest::openFindBarWith(const QString &term)
{
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_F));
    if (!QTest::qWaitFor([&] { return form->FindEdit1->hasFocus(); }, 5000))
        return false;
    enterText(term, true);
    return form->FindEdit1->text() == term;
}

void ReadingTest::findCounts_data()
{
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("byInputMethod");
    QTest::addColumn<bool>("matches");

    QTest::newRow("guide, 报名, by input method")
        << testsupport::pageUrl(u"报考指南.htm"_s) << u"报名"_s << true << true;
    QTest::newRow("guide, 面试, by input method")
        << testsupport::pageUrl(u"报考指南.htm"_s) << u"面试"_s << true << true;
    QTest::newRow("Latin letters in another case, typed")
        << fixture(u"find.htm"_s) << u"lUMORA"_s << false << true;
    QTest::newRow("no match, typed")
        << testsupport::pageUrl(u"报考指南.htm"_s) << u"zzq"_s << false << false;
    QTest::newRow("no match, by input method")
        << testsupport::pageUrl(u"联系我们.htm"_s) << u"不存在的词语"_s << true << false;
}

// Catches a count that is not what the page holds, a search that minds case, a field that
// takes no input-method text, a bar that searches only on Enter, and a missing no-match text.
void ReadingTest::findCounts()
{
    QFETCH(QUrl, page);
    QFETCH(QString, term);
    QFETCH(bool, byInputMethod);
    QFETCH(bool, matches);

    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, page));
    const int expected = countInPage(view, term);
    QCOMPARE(expected > 0, matches);

    QVERIFY(focus(view));
    QVERIFY(!form->FindBar1->isVisible());
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_F));
    QTRY_VERIFY(form->FindBar1->isVisible());
    QTRY_VERIFY(form->FindEdit1->hasFocus());
    enterText(term, byInputMethod);
    QCOMPARE(form->FindEdit1->text(), term);
    if (matches)
        QTRY_VERIFY_WITH_TIMEOUT(activeOf(form->FindCount1->text(), expected) > 0, 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(form->FindCount1->text(), u"无匹配"_s, 10000);
    if (matches)
        QTRY_VERIFY(markedPixels(view) > 0);

    // The field keeps its own editing keys, and the bar has no context menu.
    QTest::keyClick(form->FindEdit1, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(form->FindEdit1->selectedText(), term);
    QTest::mouseClick(form->FindEdit1, Qt::RightButton);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(form->FindEdit1, Qt::Key_Backspace);
    QCOMPARE(form->FindEdit1->text(), QString());
    QTRY_COMPARE(form->FindCount1->text(), QString());
}

void ReadingTest::findWrapsBothWays_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter and Shift+Enter") << u"enter"_s;
    QTest::newRow("keypad Enter and Shift+keypad Enter") << u"keypad enter"_s;
    QTest::newRow("F3 and Shift+F3 in the field") << u"f3"_s;
    QTest::newRow("F3 and Shift+F3 on the page") << u"f3 page"_s;
    QTest::newRow("the bar's buttons") << u"buttons"_s;
}

// Catches next and previous that stop at the ends, go the wrong way, or only work from
// one of their keys.
void ReadingTest::findWrapsBothWays()
{
    QFETCH(QString, how);

    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, testsupport::pageUrl(u"报考指南.htm"_s)));
    const QString term = u"报名"_s;
    const int total = countInPage(view, term);
    QVERIFY(total >= 3);
    QVERIFY(focus(view));
    QVERIFY(openFindBarWith(term));
    QTRY_VERIFY_WITH_TIMEOUT(activeOf(form->FindCount1->text(), total) > 0, 10000);
    int active = activeOf(form->FindCount1->text(), total);
    if (how == u"f3 page")
        QVERIFY(focus(view));

    const auto step = [&](bool backward) {
        const Qt::KeyboardModifiers shift = backward ? Qt::ShiftModifier : Qt::NoModifier;
        if (how == u"enter")
            press(QKeyCombination(shift, Qt::Key_Return));
        else if (how == u"keypad enter")
            press(QKeyCombination(shift | Qt::KeypadModifier, Qt::Key_Enter));
        else if (how.startsWith(u"f3"))
            press(QKeyCombination(backward ? Qt::ShiftModifier : Qt::NoModifier, Qt::Key_F3));
        else
            QTest::mouseClick(backward ? form->FindPrevious1 : form->FindNext1, Qt::LeftButton);
    };
    // On once and back, then back past the first match to the last one, and on past the
    // last to the first.
    QList<bool> walk{false, true};
    walk.append(QList<bool>(active, true));
    walk.append({false, true});
    for (bool backward : walk) {
        step(backward);
        active = backward ? (active + total - 2) % total + 1 : active % total + 1;
        QTRY_COMPARE_WITH_TIMEOUT(form->FindCount1->text(), countText(active, total), 10000);
    }
    // Ctrl+F on the open bar puts the keyboard back into its field, the text chosen.
    if (how == u"f3 page") {
        press(QKeyCombination(Qt::ControlModifier, Qt::Key_F));
        QTRY_VERIFY(form->FindEdit1->hasFocus());
        QCOMPARE(form->FindEdit1->selectedText(), term);
        QCOMPARE(form->FindCount1->text(), countText(active, total));
    }
}

void ReadingTest::findBarCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc in the field") << u"esc"_s;
    QTest::newRow("Esc on a bar button") << u"esc on button"_s;
    QTest::newRow("the close button") << u"close"_s;
}

// Catches a bar that stays, marks left on the page, and a keyboard left with nobody once
// the bar is gone; and a bar that forgets its text when opened again.
void ReadingTest::findBarCloses()
{
    QFETCH(QString, how);

    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, testsupport::pageUrl(u"报考指南.htm"_s)));
    QVERIFY(focus(view));
    const int unmarked = markedPixels(view);
    QVERIFY(openFindBarWith(u"报名"_s));
    const int total = countInPage(view, u"报名"_s);
    QTRY_VERIFY_WITH_TIMEOUT(activeOf(form->FindCount1->text(), total) > 0, 10000);
    QTRY_VERIFY(markedPixels(view) > unmarked);

    if (how == u"esc") {
        press(QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
    } else if (how == u"esc on button") {
        QVERIFY(focus(form->FindNext1));
        press(QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
    } else {
        QTest::mouseClick(form->FindClose1, Qt::LeftButton);
    }
    QTRY_VERIFY(!form->FindBar1->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), engineView(view)->focusProxy());
    QTRY_VERIFY(evaluate(view, u"document.hasFocus()"_s).toBool());
    QTRY_COMPARE(markedPixels(view), unmarked);
    // The page hears the keys again: Page Down scrolls it.
    const int scrolled = evaluate(view, u"window.scrollY"_s).toInt();
    QVERIFY(QTest::qWaitFor(
        [&] {
            press(QKeyCombination(Qt::NoModifier, Qt::Key_PageDown));
            return QTest::qWaitFor(
                [&] { return evaluate(view, u"window.scrollY"_s).toInt() > scrolled; }, 500);
        },
        10000));

    // Opened again, it searches for the same text.
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_F));
    QTRY_VERIFY(form->FindEdit1->hasFocus());
    QCOMPARE(form->FindEdit1->text(), u"报名"_s);
    QTRY_VERIFY_WITH_TIMEOUT(activeOf(form->FindCount1->text(), total) > 0, 10000);
}

// Catches a count left over from the page before, when a button shows another page while
// the bar is open.
void ReadingTest::findFollowsThePageShown()
{
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, testsupport::pageUrl(u"报考指南.htm"_s)));
    QVERIFY(focus(view));
    QVERIFY(openFindBarWith(u"报名"_s));
    const int inGuide = countInPage(view, u"报名"_s);
    QTRY_VERIFY_WITH_TIMEOUT(activeOf(form->FindCount1->text(), inGuide) > 0, 10000);

    QTest::mouseClick(form->suiButton7, Qt::LeftButton);
    QVERIFY(loaded(view, testsupport::pageUrl(u"联系我们.htm"_s)));
    const int inContact = countInPage(view, u"报名"_s);
    QVERIFY(inContact != inGuide);
    QVERIFY(form->FindBar1->isVisible());
    if (inContact == 0)
        QTRY_COMPARE_WITH_TIMEOUT(form->FindCount1->text(), u"无匹配"_s, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(activeOf(form->FindCount1->text(), inContact) > 0, 10000);
}

namespace {

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return u"<%1 failed>"_s.arg(program);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

// Catches a print that writes no file, one whose text became pictures, and one that ignores
// the paper chosen: what the print dialog's accepted path hands the page view when the user
// prints to a PDF file, here given by hand. Read back with poppler's tools. And a second
// print taken while the first runs, which spoils both.
void ReadingTest::printToPdfKeepsTheText()
{
    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, fixture(u"print.htm"_s)));
    QTemporaryDir folder;
    const auto pdfPrinter = [&](const QString &file) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        printer->setPageOrientation(QPageLayout::Landscape);
        return printer;
    };
    const QString file = folder.filePath(u"page.pdf"_s);
    const QString second = folder.filePath(u"while printing.pdf"_s);
    QSignalSpy finished(view, &TWebBrowser::printFinished);
    view->print(pdfPrinter(file));
    QVERIFY(view->isPrinting());
    view->print(pdfPrinter(second));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QTRY_VERIFY(!view->isPrinting());
    QCOMPARE(finished.size(), 1);
    QVERIFY(!QFile::exists(second));

    static const QRegularExpression pageSize(u"Page size: *([\\d.]+) x ([\\d.]+)"_s);
    const QRegularExpressionMatch size = pageSize.match(runTool(u"pdfinfo"_s, {file}));
    QVERIFY(size.hasMatch());
    QVERIFY(size.captured(1).toDouble() > size.captured(2).toDouble());

    QString printed = runTool(u"pdftotext"_s, {file, u"-"_s});
    // The page's own page break: two pages, each ended by a form feed.
    QCOMPARE(printed.count(u'\f'), 2);
    printed.remove(QRegularExpression(u"\\s"_s));
    // Every line of the page's text is in the file, however the paper breaks them.
    const QStringList lines =
        evaluate(view, u"document.body.innerText"_s).toString().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    for (QString line : lines) {
        line.remove(QRegularExpression(u"\\s"_s));
        QVERIFY2(printed.contains(line), qUtf8Printable(line));
    }
}

void ReadingTest::printDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancelled") << false;
    QTest::newRow("printed to a PDF file") << true;
}

// Catches Ctrl+P opening no dialog or one for another page, a cancelled dialog that prints
// all the same, and a PDF file chosen in the dialog that is not written or has no text.
// The dialog is Qt's own: its file field is found by the name Qt gives it.
void ReadingTest::printDialog()
{
    QFETCH(bool, accept);

    TWebBrowser *view = form->WebBrowser1;
    QVERIFY(show(view, fixture(u"print.htm"_s)));
    QVERIFY(focus(view));
    QTemporaryDir folder;
    const QString file = folder.filePath(u"from the dialog.pdf"_s);
    QString documentName;
    bool sawDialog = false;
    bool fileField = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        sawDialog = true;
        documentName = dialog->printer()->docName();
        if (!accept) {
            dialog->reject();
            return;
        }
        auto *printers = dialog->findChild<QComboBox *>(u"printers"_s);
        auto *name = dialog->findChild<QLineEdit *>(u"filename"_s);
        fileField = printers && name;
        if (!fileField) {
            dialog->reject();
            return;
        }
        printers->setCurrentIndex(printers->findText(u"PDF"_s, Qt::MatchContains));
        name->setText(file);
        dialog->accept();
    });
    poll.start(50);
    QSignalSpy finished(view, &TWebBrowser::printFinished);
    press(QKeyCombination(Qt::ControlModifier, Qt::Key_P));
    QTRY_VERIFY_WITH_TIMEOUT(sawDialog, 10000);
    QCOMPARE(documentName, view->title());
    if (!accept) {
        QVERIFY(!view->isPrinting());
        QVERIFY(!finished.wait(1000));
        QVERIFY(folder.isValid() && QDir(folder.path()).isEmpty());
        return;
    }
    QVERIFY2(fileField, "the print dialog has no printer list or file field of those names");
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QString printed = runTool(u"pdftotext"_s, {file, u"-"_s});
    printed.remove(QRegularExpression(u"\\s"_s));
    QVERIFY2(printed.contains(u"教师资格考试报考指南"_s), qUtf8Printable(printed));
    QVERIFY(printed.contains(u"第二页：面试分为备课、试讲和答辩。"_s));
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<ReadingTest>(argc, argv);
}

#include "reading_test.moc"
