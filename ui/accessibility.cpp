#include "accessibility.h"

#include "image.h"
#include "suiform.h"

#include <QAccessibleWidget>

namespace ui {

namespace {

// A title-bar button. The control box has no menu to open, so it offers no press action
// rather than one that silently does nothing.
class TitleButtonAccessible : public QAccessibleWidget
{
public:
    explicit TitleButtonAccessible(TsuiTitleButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->acts())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && button()->acts())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    TsuiTitleButton *button() const { return static_cast<TsuiTitleButton *>(widget()); }
};

// A picture that acts on a click, as the logo does, is a link to where the click goes;
// one that does not is just a picture. Asked afresh each time, since the interface may be
// made before the window wires the click.
class PictureAccessible : public QAccessibleWidget
{
public:
    explicit PictureAccessible(TImage *image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QAccessible::Role role() const override
    {
        return image()->acts() ? QAccessible::Link : QAccessible::Graphic;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = image()->acts();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (image()->acts())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && image()->acts())
            image()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == pressAction() && image()->acts() && image()->focusPolicy() & Qt::TabFocus)
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return {};
    }

private:
    TImage *image() const { return static_cast<TImage *>(widget()); }
};

QAccessibleInterface *createInterface(const QString &className, QObject *object)
{
    if (className == u"QWidget") {
        // A plain widget as a top-level window, as the main window is, would read as an
        // anonymous pane; readers announce a window by its role and name when it comes up.
        auto *widget = static_cast<QWidget *>(object);
        if (widget->isWindow() && widget->windowType() == Qt::Window)
            return new QAccessibleWidget(widget, QAccessible::Window);
    } else if (className == u"TsuiTitleButton") {
        if (auto *button = qobject_cast<TsuiTitleButton *>(object))
            return new TitleButtonAccessible(button);
    } else if (className == u"TImage") {
        if (auto *image = qobject_cast<TImage *>(object))
            return new PictureAccessible(image);
    }
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(createInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace ui
