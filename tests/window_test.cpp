#include "appdir.h"
#include "application.h"
#include "openrecorder.h"
#include "title.h"
#include "Unit1.h"
#include "windowtest.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// A build without the page view module (as the Windows one under Wine) leaves out the cases
// that show pages; the window then has its notice in the page's place.
#ifndef LUMORA_NO_PAGE_VIEW
#include "pagescript.h"

#include <QWebEnginePage>

using testsupport::engineView;
using testsupport::evaluate;
#endif

using namespace Qt::StringLiterals;

namespace {

#ifndef LUMORA_NO_PAGE_VIEW
// Shows a page once the start page is in, so the two loads cannot cross.
bool waitForLoad(TWebBrowser *view, const QUrl &url)
{
    if (!QTest::qWaitFor(
            [view] {
                return view->hasPage() && !engineView(view)->page()->isLoading() &&
                       !view->title().isEmpty();
            },
            20000))
        return false;
    QSignalSpy loaded(view, &TWebBrowser::loadFinished);
    view->navigate(url);
    return loaded.wait(20000) && loaded.first().first().toBool();
}
#endif

// Counts the right-button presses a widget is actually given.
class RightPressCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
            ++count;
        return false;
    }
};

// A handler that fails every time it runs, a given number of times: each throw posts the
// next event first, so the next throw comes while the box for this one is up.
class Thrower : public QObject
{
public:
    explicit Thrower(int times) : m_left(times) {}

    int thrown = 0;

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User && m_left > 0) {
            if (--m_left > 0)
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            ++thrown;
            // Chinese, as the program's own texts are: shown through the system's code page
            // instead of UTF-8, it would come out garbled on Windows.
            throw std::runtime_error("页面无法打开");
        }
        return QObject::event(event);
    }

private:
    int m_left;
};

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formSettings();
    void geometry_data();
    void geometry();
    void sizeLimitsAndRestoredPlace();
    void titleBarButtons();
    void dragMovesAndResizes();
    void handlerErrorShowsMessageAndGoesOn();
    void closeRequestClosesWindow();
#ifndef LUMORA_NO_PAGE_VIEW
    void startPageLoadsFromProgramFolder();
    void rightClickFilter_data();
    void rightClickFilter();
    void rightClickNeverReachesPage();
    void blankTargetLinkOpensOutside();
#endif

private:
    std::unique_ptr<TForm1> form;
    QTemporaryDir elsewhere;
};

void WindowTest::initTestCase()
{
    // The program must not depend on where it was started from.
    QVERIFY(elsewhere.isValid());
    QVERIFY(QDir::setCurrent(elsewhere.path()));
}

void WindowTest::init()
{
    form = std::make_unique<TForm1>();
}

void WindowTest::cleanup()
{
    form.reset();
}

// Catches the caption, frame colours, fonts, cursors and tab order drifting from the form.
void WindowTest::formSettings()
{
    QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(form->suiForm1->caption(),
             u"2016教师资格考试全国统考Lumora[视频课程+考点精讲+真题解析+模拟题库]"_s);
    QCOMPARE(form->suiForm1->color(), QColor(0xE7, 0xE7, 0xE7));
    QCOMPARE(form->suiForm1->borderColor(), QColor(0x7F, 0x7F, 0x7F));
    QCOMPARE(form->suiForm1->borderWidth(), 1);
    QCOMPARE(form->suiForm1->font().pixelSize(), 11);
    QVERIFY(form->suiForm1->font().bold());
    QCOMPARE(form->suiForm1->titleColor(), QColor(Qt::white));

    const QStringList captions = {u"报考指南"_s, u"教材订购"_s, u"辅导课程"_s, u"历年真题"_s,
                                  u"考试题库"_s, u"论坛交流"_s, u"联系我们"_s, u"在线咨询"_s};
    for (int i = 0; i < captions.size(); ++i) {
        auto *button = form->findChild<TsuiButton *>(u"suiButton%1"_s.arg(i + 1));
        QVERIFY(button);
        QCOMPARE(button->text(), captions.at(i));
        QCOMPARE(button->iconSize(), QSize(32, 32));
        QVERIFY2(QFile::exists(button->picture()), qUtf8Printable(button->picture()));
        QCOMPARE(button->font().pixelSize(), 14);
        QVERIFY(!button->font().bold());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }

    // Tab order: the tree, the page, then the buttons from left to right.
    const QStringList expectedOrder = {
        u"TreeView1"_s,  u"WebBrowser1"_s, u"suiButton1"_s, u"suiButton2"_s, u"suiButton3"_s,
        u"suiButton4"_s, u"suiButton5"_s,  u"suiButton6"_s, u"suiButton7"_s, u"suiButton8"_s};
    QStringList order = {u"TreeView1"_s};
    QWidget *w = form->TreeView1;
    for (int step = 0; step < 500 && order.size() < expectedOrder.size(); ++step) {
        w = w->nextInFocusChain();
        if (expectedOrder.contains(w->objectName()) && !order.contains(w->objectName()))
            order.append(w->objectName());
    }
    QCOMPARE(order, expectedOrder);
    QCOMPARE(form->Image1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form->TreeView1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form->TreeView1->font().pixelSize(), 14);
    QVERIFY(form->TreeView1->font().bold());
    QCOMPARE(form->TreeView1->palette().color(QPalette::Base), QColor(0xC0, 0xDC, 0xC0));
    QCOMPARE(form->WebBrowser1->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(form->font().pixelSize(), 11);
}

void WindowTest::geometry_data()
{
    // The page area: the page view, or without one its notice, fills the group box.
#ifdef LUMORA_NO_PAGE_VIEW
    const QString page = u"WebBrowser1Notice"_s;
#else
    const QString page = u"WebBrowser1"_s;
#endif
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QRect>("expected"); // relative to the frame's client area

    // At the form's own size: the places laid down in the form.
    const QSize design(991, 673);
    const int lefts[] = {8, 110, 213, 316, 419, 522, 625, 728};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("suiButton%d at 991x673", i + 1)
            << u"suiButton%1"_s.arg(i + 1) << design << QRect(lefts[i], 28, 96, 73);
    QTest::newRow("Image1 at 991x673") << u"Image1"_s << design << QRect(830, 31, 144, 67);
    QTest::newRow("TreeView1 at 991x673") << u"TreeView1"_s << design << QRect(8, 108, 308, 531);
    QTest::newRow("GroupBox1 at 991x673") << u"GroupBox1"_s << design << QRect(323, 107, 651, 532);
    QTest::newRow("WebBrowser1 at 991x673") << page << design << QRect(0, 0, 651, 532);
    QTest::newRow("suiForm1 at 991x673") << u"suiForm1"_s << design << QRect(1, 0, 989, 672);

    // 409 wider and 227 higher: buttons stay, the logo follows the right edge, the tree
    // grows downwards, the page frame both ways.
    const QSize larger(1400, 900);
    for (int i = 0; i < 8; ++i)
        QTest::addRow("suiButton%d at 1400x900", i + 1)
            << u"suiButton%1"_s.arg(i + 1) << larger << QRect(lefts[i], 28, 96, 73);
    QTest::newRow("Image1 at 1400x900") << u"Image1"_s << larger << QRect(1239, 31, 144, 67);
    QTest::newRow("TreeView1 at 1400x900") << u"TreeView1"_s << larger << QRect(8, 108, 308, 758);
    QTest::newRow("GroupBox1 at 1400x900")
        << u"GroupBox1"_s << larger << QRect(323, 107, 1060, 759);
    QTest::newRow("WebBrowser1 at 1400x900") << page << larger << QRect(0, 0, 1060, 759);
    QTest::newRow("suiForm1 at 1400x900") << u"suiForm1"_s << larger << QRect(1, 0, 1398, 899);
}

// Catches a control placed or anchored differently from the form, also after a round trip
// through another size.
void WindowTest::geometry()
{
    QFETCH(QString, name);
    QFETCH(QSize, windowSize);
    QFETCH(QRect, expected);

    form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    for (const QSize size : {QSize(1200, 800), windowSize}) {
        form->resize(size);
        QTRY_COMPARE(form->size(), size);
    }
    // The page view's notice comes after the first frame.
    QWidget *control = nullptr;
    QTRY_VERIFY((control = form->findChild<QWidget *>(name)));
    QTRY_COMPARE(control->geometry(), expected);
}

// Catches missing size limits, a restored window of the wrong size or off centre.
void WindowTest::sizeLimitsAndRestoredPlace()
{
    const QRect available = form->screen()->availableGeometry();
    QCOMPARE(form->minimumSize(), QSize(125, 50));
    QCOMPARE(form->maximumSize(), available.size());

    form->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(form->isMaximized());
    QTRY_COMPARE(form->size(), available.size());
    form->showNormal();
    QTRY_COMPARE(form->geometry().size(), QSize(991, 673));
    // Centred, give or take the half pixel of an odd difference.
    const QPoint offCentre = form->geometry().center() - available.center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1, "restored window is off centre");

    // Narrower than the form, the window goes down to where its row of buttons, squeezed,
    // just fits (the layout test clicks them there); lower, to the frame's own limit.
    form->resize(20, 10);
    QTRY_COMPARE(form->size(), form->minimumSize());
    QCOMPARE(form->minimumHeight(), 50);
    QCOMPARE(form->minimumWidth(), form->suiButton8->geometry().right() + 1 + 8 + 2);
    form->resize(available.width() + 300, available.height() + 300);
    QTRY_COMPARE(form->size(), available.size());
}

// Catches title-bar buttons that do the wrong thing or sit in the wrong order.
void WindowTest::titleBarButtons()
{
    using B = TsuiForm::TitleButton;
    form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *frame = form->suiForm1;
    int lastX = frame->width();
    for (B which : {B::ControlBox, B::Close, B::Maximize, B::Minimize}) {
        auto *button = frame->titleButton(which);
        QCOMPARE(button->y(), 4);
        QVERIFY2(button->x() < lastX,
                 "the buttons run from the right end leftwards in their order");
        lastX = button->x();
    }

    QTest::mouseClick(frame->titleButton(B::Maximize), Qt::LeftButton);
    QTRY_VERIFY(form->isMaximized());
    QTest::mouseClick(frame->titleButton(B::Maximize), Qt::LeftButton);
    QTRY_VERIFY(!form->isMaximized());

    QTest::mouseClick(frame->titleButton(B::ControlBox), Qt::LeftButton);
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMaximized() && !form->isMinimized());

    // A double-click on the bar switches between maximized and normal too.
    QTest::mouseDClick(frame, Qt::LeftButton, {}, QPoint(300, 10));
    QTRY_VERIFY(form->isMaximized());
    QTest::mouseDClick(frame, Qt::LeftButton, {}, QPoint(300, 10));
    QTRY_VERIFY(!form->isMaximized());

    QTest::mouseClick(frame->titleButton(B::Close), Qt::LeftButton);
    QTRY_VERIFY(!form->isVisible());
}

// Catches a title bar that cannot move the window or edges that cannot resize it.
void WindowTest::dragMovesAndResizes()
{
    form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *frame = form->suiForm1;

    const QPoint start = form->pos();
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mouseMove(frame, QPoint(350, 40));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(350, 40));
    QTRY_COMPARE(form->pos(), start + QPoint(50, 30));

    // Grab the bottom-right corner, inside the five-pixel edge zone.
    const QSize before = form->size();
    const QPoint corner(form->width() - 3, form->height() - 3);
    QTest::mousePress(form.get(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(form.get(), corner + QPoint(120, 80));
    QTest::mouseRelease(form.get(), Qt::LeftButton, {}, corner + QPoint(120, 80));
    QTRY_COMPARE(form->size(), before + QSize(120, 80));

    // The left edge, four pixels in, is on the frame itself.
    const QRect g = form->geometry();
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(3, 300));
    QTest::mouseMove(frame, QPoint(-37, 300));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(-37, 300));
    QTRY_COMPARE(form->geometry(), g.adjusted(-40, 0, 0, 0));
}

#ifndef LUMORA_NO_PAGE_VIEW
// Catches a start page named wrongly, looked for in the working directory, or not loaded.
void WindowTest::startPageLoadsFromProgramFolder()
{
    QSignalSpy loaded(form->WebBrowser1, &TWebBrowser::loadFinished);
    form->show();
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    const QUrl expected = QUrl::fromLocalFile(app::AppDir() + u"data/课程资料.htm"_s);
    QCOMPARE(form->WebBrowser1->url(), expected);
    QVERIFY(!form->WebBrowser1->title().isEmpty());

    // Asking again for the page already shown loads it again from the start.
    QSignalSpy again(form->WebBrowser1, &TWebBrowser::loadFinished);
    form->ShowContentPage(u"课程资料.htm"_s);
    QVERIFY(again.wait(20000));
    QCOMPARE(again.first().first().toBool(), true);
}

void WindowTest::rightClickFilter_data()
{
    QTest::addColumn<QString>("target"); // "inner": the engine's widget inside the view
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("dropped");

    const int press = QEvent::MouseButtonPress, release = QEvent::MouseButtonRelease;
    const int dbl = QEvent::MouseButtonDblClick, menu = QEvent::ContextMenu;
    QTest::newRow("right press inside") << u"inner"_s << press << int(Qt::RightButton) << true;
    QTest::newRow("right release inside") << u"inner"_s << release << int(Qt::RightButton) << true;
    QTest::newRow("right double-click inside") << u"inner"_s << dbl << int(Qt::RightButton) << true;
    QTest::newRow("menu request inside") << u"inner"_s << menu << 0 << true;
    QTest::newRow("left press inside") << u"inner"_s << press << int(Qt::LeftButton) << false;
    QTest::newRow("middle press inside") << u"inner"_s << press << int(Qt::MiddleButton) << false;
    QTest::newRow("right press on the view itself")
        << u"WebBrowser1"_s << press << int(Qt::RightButton) << false;
    QTest::newRow("right press on a button")
        << u"suiButton3"_s << press << int(Qt::RightButton) << false;
    QTest::newRow("menu request on the tree") << u"TreeView1"_s << menu << 0 << false;
}

// Catches the filter dropping too much (other controls, left clicks) or too little.
void WindowTest::rightClickFilter()
{
    QFETCH(QString, target);
    QFETCH(int, type);
    QFETCH(int, button);
    QFETCH(bool, dropped);

    QSignalSpy loaded(form->WebBrowser1, &TWebBrowser::loadFinished);
    form->show();
    QVERIFY(loaded.wait(20000));
    QWidget *widget = target == u"inner" ? engineView(form->WebBrowser1)->focusProxy()
                                         : form->findChild<QWidget *>(target);
    QVERIFY(widget);
    QVERIFY(target != u"inner" || form->WebBrowser1->isAncestorOf(widget));

    std::unique_ptr<QEvent> event;
    if (type == QEvent::ContextMenu)
        event = std::make_unique<QContextMenuEvent>(QContextMenuEvent::Mouse, QPoint(5, 5));
    else
        event = std::make_unique<QMouseEvent>(
            QEvent::Type(type), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
            Qt::MouseButton(button), Qt::MouseButton(button), Qt::NoModifier);
    bool Handled = false;
    form->ApplicationEvents1Message(widget, event.get(), Handled);
    QCOMPARE(Handled, dropped);
}

// Catches right-clicks that still reach the page's own script, and a filter that swallows
// right-clicks meant for the rest of the window.
void WindowTest::rightClickNeverReachesPage()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(waitForLoad(form->WebBrowser1,
                        QUrl::fromLocalFile(QStringLiteral(LUMORA_TEST_DATA "/clicks.htm"))));
    QWidget *inner = engineView(form->WebBrowser1)->focusProxy();
    QVERIFY(inner);

    // The engine drops input until the new page is composited: click until the page hears,
    // then start from a clean record.
    const QPoint at(100, 100);
    QVERIFY(QTest::qWaitFor(
        [&] {
            QTest::mouseClick(inner, Qt::LeftButton, {}, at);
            return QTest::qWaitFor(
                [&] { return evaluate(form->WebBrowser1, u"window.seen.length"_s).toInt() > 0; },
                500);
        },
        15000));
    QCOMPARE(evaluate(form->WebBrowser1, u"window.seen = []; window.seen.length"_s).toInt(), 0);

    QTest::mousePress(inner, Qt::RightButton, {}, at);
    QTest::mouseRelease(inner, Qt::RightButton, {}, at);
    QTest::mouseClick(inner, Qt::LeftButton, {}, at + QPoint(0, 50));
    // The left click arriving proves the page was listening; nothing before it may be a right one.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(form->WebBrowser1, u"window.seen.join(',')"_s).toString(),
                              u"mousedown:0,mouseup:0"_s, 10000);

    RightPressCounter counter;
    form->suiButton2->installEventFilter(&counter);
    QTest::mousePress(form->suiButton2, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(form->suiButton2, Qt::RightButton, {}, QPoint(10, 10));
    QCOMPARE(counter.count, 1);
}

// Catches a page's new-window link being lost instead of opened in the browser.
void WindowTest::blankTargetLinkOpensOutside()
{
    OpenRecorder recorder;
    auto &form = *this->form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(waitForLoad(form.WebBrowser1,
                        QUrl::fromLocalFile(QStringLiteral(LUMORA_TEST_DATA "/blank-link.htm"))));
    QDesktopServices::setUrlHandler(u"http"_s, &recorder, "open");
    QWidget *inner = engineView(form.WebBrowser1)->focusProxy();
    QVERIFY(inner);
    // The engine drops input until the page is composited: click until one gets through.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(60, 60));
            return QTest::qWaitFor([&] { return !recorder.opened.isEmpty(); }, 500);
        },
        15000));
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QCOMPARE(recorder.opened.first(), QUrl(u"http://www.example.com/outside/"_s));
    QCOMPARE(form.WebBrowser1->url(),
             QUrl::fromLocalFile(QStringLiteral(LUMORA_TEST_DATA "/blank-link.htm")));
}

#endif

// Catches an escaping exception ending the program instead of being shown and survived, and
// a handler that keeps throwing while its box is up stacking a box for every throw.
void WindowTest::handlerErrorShowsMessageAndGoesOn()
{
    form->show();
    constexpr int Throws = 20;
    Thrower thrower(Throws);
    QString title, text;
    int boxesUp = -1;
    // Once every throw has been made, counts the boxes up and answers them all (exec() blocks
    // this test until they are answered).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (thrower.thrown < Throws || !QApplication::activeModalWidget())
            return;
        QList<QMessageBox *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                boxes.append(box);
        if (boxesUp < 0) {
            boxesUp = int(boxes.size());
            if (!boxes.isEmpty()) {
                title = boxes.first()->windowTitle();
                text = boxes.first()->text();
            }
        }
        for (QMessageBox *box : boxes)
            box->accept();
    });
    poll.start(50);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_VERIFY(boxesUp >= 0 && !QApplication::activeModalWidget());
    QCOMPARE(thrower.thrown, Throws);
    QCOMPARE(boxesUp, 1);
    QCOMPARE(text, u"页面无法打开"_s);
    QCOMPARE(title, app::applicationTitle());
    QCOMPARE(app::applicationTitle(), u"Norvane考试Lumora"_s);
    QVERIFY(form->isVisible());
}

// Catches a close request that leaves the window up or is refused.
void WindowTest::closeRequestClosesWindow()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<WindowTest>(argc, argv);
}

#include "window_test.moc"
