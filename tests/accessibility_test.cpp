#include "appdir.h"
#include "application.h"
#include "openrecorder.h"
#include "pagescript.h"
#include "title.h"
#include "Unit1.h"
#include "urls.h"
#include "windowtest.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::engineView;

namespace {

using B = TsuiForm::TitleButton;

QStringList actionsOf(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

// Does the press action the way a screen reader does: by name, through the interface.
bool press(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// A key as a person gives it, to the widget that has the focus.
void pressKey(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(target, key, modifiers);
}

} // namespace

// What keyboard and screen-reader users get from the window: names, roles and press actions
// through Qt's accessibility interfaces, and the keys that stand in for a click. No reader is
// attached on the offscreen platform, so Qt sends no change events here; the interfaces answer
// and act all the same, and that is what a reader goes through.
class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void namesAndRoles_data();
    void namesAndRoles();
    void closePressAsksTheWindowToClose();
    void maximizePressTogglesAndNameFollows();
    void minimizePressMinimizes();
    void controlBoxOffersNoPress();
    void logoPressOpensHomePageOnce();
    void keysPressPictureButtons_data();
    void keysPressPictureButtons();
    void heldKeyActsOnce_data();
    void heldKeyActsOnce();
    void logoByKeyboard_data();
    void logoByKeyboard();
    void findBarByName();

private:
    QObject *objectNamed(const QString &which) const;
    bool waitForPage(const QString &name);
    bool focus(QWidget *widget);

    std::unique_ptr<TForm1> form;
    OpenRecorder recorder;
};

void AccessibilityTest::init()
{
    testsupport::recordOpens(recorder);
    form = std::make_unique<TForm1>();
    QVERIFY(testsupport::showWithStartPage(*form));
}

void AccessibilityTest::cleanup()
{
    form.reset();
    testsupport::stopRecordingOpens();
}

QObject *AccessibilityTest::objectNamed(const QString &which) const
{
    if (which == u"window")
        return form.get();
    if (which == u"tree")
        return form->TreeView1;
    if (which == u"logo")
        return form->Image1;
    static const QHash<QString, B> buttons = {{u"control box"_s, B::ControlBox},
                                              {u"close"_s, B::Close},
                                              {u"maximize"_s, B::Maximize},
                                              {u"minimize"_s, B::Minimize}};
    return form->suiForm1->titleButton(buttons.value(which));
}

bool AccessibilityTest::waitForPage(const QString &name)
{
    return QTest::qWaitFor(
        [&] {
            return form->WebBrowser1->url() == testsupport::pageUrl(name) &&
                   !form->WebBrowser1->title().isEmpty();
        },
        20000);
}

bool AccessibilityTest::focus(QWidget *widget)
{
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        return false;
    widget->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }, 5000);
}

void AccessibilityTest::namesAndRoles_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pressable");

    QTest::newRow("window")
        << u"window"_s << QAccessible::Window
        << u"2016教师资格考试全国统考Lumora[视频课程+考点精讲+真题解析+模拟题库]"_s << false;
    QTest::newRow("control box") << u"control box"_s << QAccessible::Button << u"窗口菜单"_s
                                 << false;
    QTest::newRow("close") << u"close"_s << QAccessible::Button << u"关闭"_s << true;
    QTest::newRow("maximize") << u"maximize"_s << QAccessible::Button << u"最大化"_s << true;
    QTest::newRow("minimize") << u"minimize"_s << QAccessible::Button << u"最小化"_s << true;
    QTest::newRow("logo") << u"logo"_s << QAccessible::Link << u"网站首页"_s << true;
    QTest::newRow("tree") << u"tree"_s << QAccessible::Tree << u"课程目录"_s << false;
}

// Catches an unnamed or misnamed control, a drawn button that reads as a plain pane, and a
// press action missing where a click acts or offered where it does nothing.
void AccessibilityTest::namesAndRoles()
{
    QFETCH(QString, which);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, pressable);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(objectNamed(which));
    QVERIFY(iface && iface->isValid());
    QCOMPARE(iface->role(), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QVERIFY(!iface->state().invisible);
    QCOMPARE(actionsOf(iface).contains(QAccessibleActionInterface::pressAction()), pressable);
    // A reader finds it by walking down from the window.
    if (which != u"window") {
        QAccessibleInterface *up = iface->parent();
        while (up && up->object() != form.get())
            up = up->parent();
        QVERIFY(up);
        QVERIFY(up->parent() == nullptr || up->parent()->role() == QAccessible::Application);
    }
    // The task bar keeps the short application title, which it shows for a window without a
    // title of its own; the long caption is the frame's and the reader's only.
    if (which == u"window") {
        QCOMPARE(form->windowTitle(), QString());
        QCOMPARE(QGuiApplication::applicationDisplayName(), app::applicationTitle());
    }
}

// Catches a close press that skips the close request (no forum page) or runs it twice.
void AccessibilityTest::closePressAsksTheWindowToClose()
{
    QVERIFY(press(form->suiForm1->titleButton(B::Close)));
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(recorder.opened, QList<QUrl>{links::ForumBoardUrl()});
}

// Catches a maximize press doing nothing, only ever maximizing, or a name left behind.
void AccessibilityTest::maximizePressTogglesAndNameFollows()
{
    QObject *button = form->suiForm1->titleButton(B::Maximize);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(!form->isMaximized());
    QVERIFY(press(button));
    QTRY_VERIFY(form->isMaximized());
    QTRY_COMPARE(iface->text(QAccessible::Name), u"还原"_s);
    QVERIFY(press(button));
    QTRY_VERIFY(!form->isMaximized());
    QTRY_COMPARE(iface->text(QAccessible::Name), u"最大化"_s);
    QVERIFY(form->isVisible());
    QCOMPARE(recorder.opened, QList<QUrl>());
}

void AccessibilityTest::minimizePressMinimizes()
{
    QVERIFY(press(form->suiForm1->titleButton(B::Minimize)));
    QTRY_VERIFY(form->isMinimized());
    QCOMPARE(recorder.opened, QList<QUrl>());
}

// Catches the control box gaining an action that would close, resize or open something.
void AccessibilityTest::controlBoxOffersNoPress()
{
    QObject *box = form->suiForm1->titleButton(B::ControlBox);
    QVERIFY(!press(box));
    // Even asked by name, it does nothing.
    QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    QTest::qWait(200);
    QVERIFY(form->isVisible() && !form->isMaximized() && !form->isMinimized());
    QCOMPARE(recorder.opened, QList<QUrl>());
}

void AccessibilityTest::logoPressOpensHomePageOnce()
{
    QVERIFY(press(form->Image1));
    QTRY_COMPARE(recorder.opened, QList<QUrl>{links::HomePageUrl()});
    QTest::qWait(200);
    QCOMPARE(recorder.opened, QList<QUrl>{links::HomePageUrl()});
}

void AccessibilityTest::keysPressPictureButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("page"); // shown in the window, or empty
    QTest::addColumn<QUrl>("address"); // opened outside, or empty

    QTest::newRow("guide, Return")
        << u"suiButton1"_s << Qt::Key_Return << u"报考指南.htm"_s << QUrl();
    QTest::newRow("textbook order, Return")
        << u"suiButton2"_s << Qt::Key_Return << QString() << links::TextbookOrderUrl();
    QTest::newRow("courses, Return")
        << u"suiButton3"_s << Qt::Key_Return << u"课程资料.htm"_s << QUrl();
    QTest::newRow("past papers, Return")
        << u"suiButton4"_s << Qt::Key_Return << u"课程资料.htm"_s << QUrl();
    QTest::newRow("question bank, Return")
        << u"suiButton5"_s << Qt::Key_Return << u"课程资料.htm"_s << QUrl();
    QTest::newRow("forum, Return")
        << u"suiButton6"_s << Qt::Key_Return << QString() << links::ForumBoardUrl();
    QTest::newRow("contact, Return")
        << u"suiButton7"_s << Qt::Key_Return << u"联系我们.htm"_s << QUrl();
    QTest::newRow("consultation, Return")
        << u"suiButton8"_s << Qt::Key_Return << QString() << links::ConsultationUrl();
    QTest::newRow("guide, keypad Enter")
        << u"suiButton1"_s << Qt::Key_Enter << u"报考指南.htm"_s << QUrl();
    QTest::newRow("consultation, keypad Enter")
        << u"suiButton8"_s << Qt::Key_Enter << QString() << links::ConsultationUrl();
    QTest::newRow("contact, Space")
        << u"suiButton7"_s << Qt::Key_Space << u"联系我们.htm"_s << QUrl();
    QTest::newRow("forum, Space") << u"suiButton6"_s << Qt::Key_Space << QString()
                                  << links::ForumBoardUrl();
}

// Catches a key that does nothing on a focused button, or does other than its click.
void AccessibilityTest::keysPressPictureButtons()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(QString, page);
    QFETCH(QUrl, address);

    // Start from a page this button does not show.
    const QString other = page == u"报考指南.htm" ? u"联系我们.htm"_s : u"报考指南.htm"_s;
    form->ShowContentPage(other);
    QVERIFY(waitForPage(other));

    auto *widget = form->findChild<TsuiButton *>(button);
    QVERIFY(widget);
    QVERIFY(focus(widget));
    pressKey(key);

    if (!page.isEmpty()) {
        QVERIFY(waitForPage(page));
        QCOMPARE(recorder.opened, QList<QUrl>());
    } else {
        QTRY_COMPARE(recorder.opened, QList<QUrl>{address});
        QTest::qWait(200);
        QCOMPARE(recorder.opened, QList<QUrl>{address});
        QCOMPARE(form->WebBrowser1->url(), testsupport::pageUrl(other));
    }
}

void AccessibilityTest::heldKeyActsOnce_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QUrl>("address");

    QTest::newRow("button, Return")
        << u"suiButton2"_s << Qt::Key_Return << links::TextbookOrderUrl();
    QTest::newRow("logo, Return") << u"Image1"_s << Qt::Key_Return << links::HomePageUrl();
    QTest::newRow("logo, Space") << u"Image1"_s << Qt::Key_Space << links::HomePageUrl();
}

// Catches a key held down opening the browser again with every repeat.
void AccessibilityTest::heldKeyActsOnce()
{
    QFETCH(QString, control);
    QFETCH(Qt::Key, key);
    QFETCH(QUrl, address);

    auto *widget = form->findChild<QWidget *>(control);
    QVERIFY(widget);
    QVERIFY(focus(widget));
    QKeyEvent first(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &first);
    for (int i = 0; i < 5; ++i) {
        // The platform sends each repeat as a release and a press, both marked as repeats.
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(widget, &up);
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(widget, &down);
    }
    QKeyEvent last(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &last);
    QTRY_COMPARE(recorder.opened, QList<QUrl>{address});
    QTest::qWait(200);
    QCOMPARE(recorder.opened, QList<QUrl>{address});
}

void AccessibilityTest::logoByKeyboard_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
    QTest::newRow("Space") << Qt::Key_Space;
}

// Catches a logo that Tab never reaches, that shows no sign of having the focus, or that
// ignores the keys that open a link.
void AccessibilityTest::logoByKeyboard()
{
    QFETCH(Qt::Key, key);

    const QImage unfocused = form->Image1->grab().toImage();
    QVERIFY(focus(form->suiButton8));
    pressKey(Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), form->Image1);
    QTRY_VERIFY(form->Image1->grab().toImage() != unfocused);

    pressKey(key);
    QTRY_COMPARE(recorder.opened, QList<QUrl>{links::HomePageUrl()});
    QTest::qWait(200);
    QCOMPARE(recorder.opened, QList<QUrl>{links::HomePageUrl()});
}

// Catches a find field or count that a reader cannot name, a count it reads stale, and bar
// buttons it cannot press.
void AccessibilityTest::findBarByName()
{
    QVERIFY(focus(form->WebBrowser1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(form->FindEdit1->hasFocus());

    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(form->FindEdit1);
    QVERIFY(field && field->isValid());
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), u"在页面中查找"_s);
    QVERIFY(field->state().focused);
    QInputMethodEvent commit;
    commit.setCommitString(u"课程"_s);
    QApplication::sendEvent(form->FindEdit1, &commit);
    QCOMPARE(field->text(QAccessible::Value), u"课程"_s);

    // The count is read by what it says.
    QAccessibleInterface *count = QAccessible::queryAccessibleInterface(form->FindCount1);
    QVERIFY(count && count->isValid());
    QCOMPARE(count->role(), QAccessible::StaticText);
    static const QRegularExpression counted(u"^第 (\\d+) 处，共 (\\d+) 处$"_s);
    QTRY_VERIFY_WITH_TIMEOUT(counted.match(count->text(QAccessible::Name)).hasMatch(), 10000);
    const QRegularExpressionMatch first = counted.match(count->text(QAccessible::Name));
    QVERIFY(first.captured(2).toInt() > 1);

    QHash<QString, QObject *> buttons;
    for (QObject *button :
         {static_cast<QObject *>(form->FindPrevious1), static_cast<QObject *>(form->FindNext1),
          static_cast<QObject *>(form->FindClose1)}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(iface->role(), QAccessible::Button);
        QVERIFY(actionsOf(iface).contains(QAccessibleActionInterface::pressAction()));
        buttons.insert(iface->text(QAccessible::Name), button);
    }
    QCOMPARE(buttons.size(), 3);
    QVERIFY(buttons.contains(u"上一处"_s) && buttons.contains(u"下一处"_s) &&
            buttons.contains(u"关闭查找栏"_s));

    QVERIFY(press(buttons.value(u"下一处"_s)));
    const int total = first.captured(2).toInt();
    const QString next =
        u"第 %1 处，共 %2 处"_s.arg(first.captured(1).toInt() % total + 1).arg(total);
    QTRY_COMPARE_WITH_TIMEOUT(count->text(QAccessible::Name), next, 10000);

    QInputMethodEvent more;
    more.setCommitString(u"不存在"_s);
    QApplication::sendEvent(form->FindEdit1, &more);
    QTRY_COMPARE_WITH_TIMEOUT(count->text(QAccessible::Name), u"无匹配"_s, 10000);

    QVERIFY(press(buttons.value(u"关闭查找栏"_s)));
    QTRY_VERIFY(!form->FindBar1->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), engineView(form->WebBrowser1)->focusProxy());
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<AccessibilityTest>(argc, argv);
}

#include "accessibility_test.moc"
