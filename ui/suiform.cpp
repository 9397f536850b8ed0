#include "suiform.h"

#include "artwork.h"

#include <QApplication>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QtMath>
#include <QWindow>

#include <algorithm>

namespace {

// Settings the window's own form may carry are replaced by these when the frame is created.
constexpr QSize MinimumWindowSize{125, 50};

QString pictureOf(TsuiForm::TitleButton which, bool maximized)
{
    switch (which) {
    case TsuiForm::TitleButton::ControlBox:
        return QStringLiteral(":/titlebar/controlbox");
    case TsuiForm::TitleButton::Close:
        return QStringLiteral(":/titlebar/close");
    case TsuiForm::TitleButton::Maximize:
        return maximized ? QStringLiteral(":/titlebar/restore")
                         : QStringLiteral(":/titlebar/maximize");
    case TsuiForm::TitleButton::Minimize:
        return QStringLiteral(":/titlebar/minimize");
    }
    return {};
}

// What a screen reader calls each button; the maximize button follows the window's state,
// as its picture does.
QString accessibleNameOf(TsuiForm::TitleButton which, bool maximized)
{
    switch (which) {
    case TsuiForm::TitleButton::ControlBox:
        return QStringLiteral("窗口菜单");
    case TsuiForm::TitleButton::Close:
        return QStringLiteral("关闭");
    case TsuiForm::TitleButton::Maximize:
        return maximized ? QStringLiteral("还原") : QStringLiteral("最大化");
    case TsuiForm::TitleButton::Minimize:
        return QStringLiteral("最小化");
    }
    return {};
}

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace

TsuiForm::TsuiForm(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (auto which : {TitleButton::ControlBox, TitleButton::Close, TitleButton::Maximize,
                       TitleButton::Minimize}) {
        auto *button = new TsuiTitleButton(pictureOf(which, false), this);
        button->setAccessibleName(accessibleNameOf(which, false));
        m_titleButtons.append(button);
        // At rest the buttons are drawn from pictures made ahead; the window starts maximized,
        // so the maximize button starts as a restore one. Pressed, they are drawn as pressed.
        artwork::prepare(pictureOf(which, false) + u".svg", button->size(), devicePixelRatio());
        if (which == TitleButton::Maximize)
            artwork::prepare(pictureOf(which, true) + u".svg", button->size(), devicePixelRatio());
        switch (which) {
        case TitleButton::ControlBox:
            // It would open the window menu, but the window has none.
            break;
        case TitleButton::Close:
            connect(button, &TsuiTitleButton::clicked, this, [this] { window()->close(); });
            break;
        case TitleButton::Maximize:
            connect(button, &TsuiTitleButton::clicked, this, &TsuiForm::toggleMaximized);
            break;
        case TitleButton::Minimize:
            connect(button, &TsuiTitleButton::clicked, this, [this] { window()->showMinimized(); });
            break;
        }
    }
    // The middle piece is stretched to the window's width, which is not known yet.
    for (const char16_t *piece : {u":/titlebar/left.svg", u":/titlebar/right.svg"})
        artwork::prepare(QString::fromUtf16(piece), QSize(TitlePieceWidth, TitleBarHeight),
                         devicePixelRatio());
    if (parent) {
        QWidget *top = parent->window();
        top->setWindowFlag(Qt::FramelessWindowHint, true);
        top->setMouseTracking(true);
        top->installEventFilter(this);
    }
    applySkinPalette();
    updateSizeLimits();
}

void TsuiForm::applySkinPalette()
{
    // Black text on white fields and the body colour for the rest, as the skin was drawn for.
    // A palette made from one colour leaves the selection's and the links' colours to the
    // desktop: those are set too, so that no role of the desktop's palette reaches in, now or
    // when the desktop changes it later.
    QPalette skin(m_color);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        skin.setColor(group, QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
        skin.setColor(group, QPalette::HighlightedText, Qt::white);
        skin.setColor(group, QPalette::Link, Qt::blue);
        skin.setColor(group, QPalette::LinkVisited, Qt::magenta);
    }
    window()->setPalette(skin);
}

void TsuiForm::setCaption(const QString &caption)
{
    m_caption = caption;
    // The frame's caption stands in for the system's, so it is also what a screen reader
    // reads for the window; the window title stays what the task bar shows.
    if (QWidget *top = window(); top != this)
        top->setAccessibleName(caption);
    update(0, 0, width(), TitleBarHeight);
}

void TsuiForm::setColor(const QColor &color)
{
    m_color = color;
    applySkinPalette();
    update();
}

void TsuiForm::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    if (parentWidget())
        parentWidget()->update();
}

void TsuiForm::setBorderWidth(int width)
{
    m_borderWidth = qMax(0, width);
    if (parentWidget())
        parentWidget()->update();
}

void TsuiForm::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update(0, 0, width(), TitleBarHeight);
}

TsuiTitleButton *TsuiForm::titleButton(TitleButton which) const
{
    return m_titleButtons.at(static_cast<int>(which));
}

void TsuiForm::updateSizeLimits()
{
    QWidget *top = window();
    if (top == this)
        return;
    // Never narrower than the rows of controls can be squeezed, unless the desktop is.
    QSize minimum = MinimumWindowSize;
    const QSize available = top->screen() ? top->screen()->availableGeometry().size() : QSize();
    if (m_designCaptured)
        minimum.setWidth(qMax(minimum.width(), narrowestWidth() + 2 * m_borderWidth));
    if (available.isValid())
        minimum = minimum.boundedTo(available);
    top->setMinimumSize(minimum);
    if (available.isValid())
        top->setMaximumSize(available);
}

void TsuiForm::fitToWindow()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    captureDesign();
    const int b = m_borderWidth;
    setGeometry(b, 0, qMax(0, host->width() - 2 * b), qMax(0, host->height() - b));
}

void TsuiForm::captureDesign()
{
    if (m_designCaptured)
        return;
    m_designCaptured = true;
    m_designSize = size();
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        const QVariant anchors = widget ? widget->property("anchors") : QVariant();
        if (!anchors.isValid())
            continue;
        // Read once here: a drag-resize lays the controls out on every mouse move.
        Qt::Edges edges;
        for (const QString &name : anchors.toString().split(u',', Qt::SkipEmptyParts)) {
            const QStringView edge = QStringView(name).trimmed();
            if (edge == u"left")
                edges |= Qt::LeftEdge;
            else if (edge == u"right")
                edges |= Qt::RightEdge;
            else if (edge == u"top")
                edges |= Qt::TopEdge;
            else if (edge == u"bottom")
                edges |= Qt::BottomEdge;
        }
        m_design.insert(widget, {widget->geometry(), edges});
    }

    // Controls side by side: each overlaps the next one's height in the form. Only controls
    // anchored to one side can be in another's way when the window narrows.
    const auto horizontal = [](Qt::Edges edges) { return edges & (Qt::LeftEdge | Qt::RightEdge); };
    QList<QWidget *> leftOnly;
    for (auto it = m_design.cbegin(); it != m_design.cend(); ++it)
        if (horizontal(it->anchors) == Qt::LeftEdge)
            leftOnly.append(it.key());
    std::sort(leftOnly.begin(), leftOnly.end(), [this](QWidget *a, QWidget *b) {
        return m_design.value(a).rect.left() < m_design.value(b).rect.left();
    });
    const auto sideBySide = [](const QRect &a, const QRect &b) {
        return a.top() <= b.bottom() && b.top() <= a.bottom() && a.right() < b.left();
    };
    QSet<QWidget *> placed;
    for (QWidget *first : std::as_const(leftOnly)) {
        if (placed.contains(first))
            continue;
        QList<QWidget *> row{first};
        for (QWidget *next : std::as_const(leftOnly))
            if (!placed.contains(next) &&
                sideBySide(m_design.value(row.last()).rect, m_design.value(next).rect))
                row.append(next);
        for (QWidget *w : std::as_const(row))
            placed.insert(w);
        if (row.size() > 1)
            m_rows.append(row);
    }
    for (auto it = m_design.cbegin(); it != m_design.cend(); ++it) {
        if (horizontal(it->anchors) != Qt::RightEdge)
            continue;
        QList<QWidget *> beside;
        for (QWidget *w : std::as_const(leftOnly))
            if (sideBySide(m_design.value(w).rect, it->rect))
                beside.append(w);
        if (!beside.isEmpty())
            m_stops.insert(it.key(), beside);
    }
}

double TsuiForm::squeezeLimit(const QList<QWidget *> &row) const
{
    double limit = 0;
    for (QWidget *w : row) {
        const int designWidth = m_design.value(w).rect.width();
        if (designWidth > 0)
            limit = qMax(limit, double(w->minimumSizeHint().width()) / designWidth);
    }
    return qMin(limit, 1.0);
}

int TsuiForm::narrowestWidth() const
{
    // A row keeps the margin it has at the left on the right as well.
    int narrowest = 0;
    for (const QList<QWidget *> &row : m_rows) {
        const int left = m_design.value(row.first()).rect.left();
        const int span = m_design.value(row.last()).rect.right() + 1 - left;
        narrowest = qMax(narrowest, 2 * left + qCeil(span * squeezeLimit(row)));
    }
    return narrowest;
}

void TsuiForm::applyAnchors()
{
    captureDesign();
    const int dw = width() - m_designSize.width();
    const int dh = height() - m_designSize.height();
    QHash<QWidget *, QRect> places;
    for (auto it = m_design.cbegin(); it != m_design.cend(); ++it) {
        QRect r = it->rect;
        const Qt::Edges edges = it->anchors;
        const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
        const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
        if (left && right)
            r.setWidth(qMax(0, r.width() + dw));
        else if (right)
            r.moveLeft(r.left() + dw);
        else if (!left)
            r.moveLeft(r.left() + dw / 2);
        if (top && bottom)
            r.setHeight(qMax(0, r.height() + dh));
        else if (bottom)
            r.moveTop(r.top() + dh);
        else if (!top)
            r.moveTop(r.top() + dh / 2);
        places.insert(it.key(), r);
    }

    // Squeezed, a row keeps its proportions, gaps included.
    for (const QList<QWidget *> &row : std::as_const(m_rows)) {
        const int left = m_design.value(row.first()).rect.left();
        const int span = m_design.value(row.last()).rect.right() + 1 - left;
        const int room = width() - 2 * left;
        if (room >= span)
            continue;
        const double scale = qMax(double(room) / span, squeezeLimit(row));
        for (QWidget *w : row) {
            const QRect design = m_design.value(w).rect;
            QRect &r = places[w];
            r.setLeft(left + qRound((design.left() - left) * scale));
            r.setRight(left + qRound((design.right() + 1 - left) * scale) - 1);
        }
    }

    for (auto it = m_stops.cbegin(); it != m_stops.cend(); ++it) {
        QRect &r = places[it.key()];
        const QRect design = m_design.value(it.key()).rect;
        int stop = r.left();
        for (QWidget *w : it.value())
            stop = qMax(stop,
                        places.value(w).right() + design.left() - m_design.value(w).rect.right());
        const bool stopped = stop > r.left();
        r.moveLeft(stop);
        const bool room = !stopped || width() - r.left() >= (r.width() + 1) / 2;
        if (!room && it.key()->isVisibleTo(this)) {
            m_cutAway.insert(it.key());
            it.key()->hide();
        } else if (room && m_cutAway.remove(it.key())) {
            it.key()->show();
        }
    }

    for (auto it = places.cbegin(); it != places.cend(); ++it)
        it.key()->setGeometry(it.value());
}

void TsuiForm::placeTitleButtons()
{
    // Laid from the right end of the bar leftwards, in their order.
    int x = width() - TitlePieceWidth / 4 - TsuiTitleButton::Size;
    for (TsuiTitleButton *button : std::as_const(m_titleButtons)) {
        button->setGeometry(x, TitleButtonTop, TsuiTitleButton::Size, TsuiTitleButton::Size);
        x -= TsuiTitleButton::Size + 4;
    }
}

void TsuiForm::resizeEvent(QResizeEvent *)
{
    applyAnchors();
    placeTitleButtons();
}

void TsuiForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);

    const int w = width();
    const QRect left(0, 0, TitlePieceWidth, TitleBarHeight);
    const QRect right(w - TitlePieceWidth, 0, TitlePieceWidth, TitleBarHeight);
    // The middle piece reaches one pixel under each end piece: at a fractional scale (1.5×)
    // the pieces' shared edge falls inside a device pixel, and two half-covered edges there
    // would let the background show through as a light seam.
    const QRect middle(left.right(), 0, qMax(0, right.left() - left.right() + 1), TitleBarHeight);
    artwork::paint(painter, QStringLiteral(":/titlebar/middle.svg"), middle);
    artwork::paint(painter, QStringLiteral(":/titlebar/left.svg"), left);
    artwork::paint(painter, QStringLiteral(":/titlebar/right.svg"), right);

    // The caption sits centred on the bar, clear of the buttons at the right.
    const int buttonsLeft = m_titleButtons.isEmpty() ? w : m_titleButtons.last()->x();
    const int margin = qMax(TitlePieceWidth / 2, w - buttonsLeft + 4);
    const QRect textRect(margin, 0, qMax(0, w - 2 * margin), TitleBarHeight);
    painter.setFont(font());
    painter.setPen(m_titleColor);
    const QString text =
        painter.fontMetrics().elidedText(m_caption, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void TsuiForm::paintWindowBorder(QWidget *window)
{
    if (m_borderWidth <= 0)
        return;
    QPainter painter(window);
    const int b = m_borderWidth, w = window->width(), h = window->height();
    painter.fillRect(0, 0, b, h, m_borderColor);
    painter.fillRect(w - b, 0, b, h, m_borderColor);
    painter.fillRect(0, h - b, w, b, m_borderColor);
}

Qt::Edges TsuiForm::edgesAt(const QPoint &windowPos) const
{
    const QWidget *top = window();
    Qt::Edges edges;
    if (windowPos.x() < ResizeMargin)
        edges |= Qt::LeftEdge;
    if (windowPos.x() >= top->width() - ResizeMargin)
        edges |= Qt::RightEdge;
    if (windowPos.y() < ResizeMargin)
        edges |= Qt::TopEdge;
    if (windowPos.y() >= top->height() - ResizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void TsuiForm::toggleMaximized()
{
    QWidget *top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

bool TsuiForm::pressForWindow(const QPoint &windowPos, const QPoint &globalPos)
{
    QWidget *top = window();
    const Qt::Edges edges = top->isMaximized() ? Qt::Edges() : edgesAt(windowPos);
    const bool onTitle = !edges && mapFrom(top, windowPos).y() < TitleBarHeight;
    if (!edges && !onTitle)
        return false;
    m_dragEdges = edges;
    m_dragStart = globalPos;
    m_dragStartGeometry = top->geometry();
    if (edges) {
        QWindow *handle = top->windowHandle();
        m_drag = handle && handle->startSystemResize(edges) ? Drag::None : Drag::Resize;
    } else {
        // A move starts only once the mouse has travelled: the platform's move takes the
        // mouse over, and a double-click on the bar must still arrive.
        m_drag = Drag::PendingMove;
    }
    return true;
}

bool TsuiForm::dragTo(const QPoint &globalPos)
{
    if (m_drag == Drag::None)
        return false;
    QWidget *top = window();
    const QPoint delta = globalPos - m_dragStart;
    if (m_drag == Drag::PendingMove) {
        if (delta.manhattanLength() < QApplication::startDragDistance())
            return true;
        QWindow *handle = top->windowHandle();
        if (handle && handle->startSystemMove())
            m_drag = Drag::None;
        else
            m_drag = top->isMaximized() ? Drag::None : Drag::Move;
        if (m_drag == Drag::None)
            return true;
    }
    QRect g = m_dragStartGeometry;
    if (m_drag == Drag::Move) {
        g.translate(delta);
        top->move(g.topLeft());
        return true;
    }
    const QSize minimum = top->minimumSize(), maximum = top->maximumSize();
    if (m_dragEdges & Qt::LeftEdge)
        g.setLeft(qBound(g.right() + 1 - maximum.width(), g.left() + delta.x(),
                         g.right() + 1 - minimum.width()));
    if (m_dragEdges & Qt::RightEdge)
        g.setRight(qBound(g.left() - 1 + minimum.width(), g.right() + delta.x(),
                          g.left() - 1 + maximum.width()));
    if (m_dragEdges & Qt::TopEdge)
        g.setTop(qBound(g.bottom() + 1 - maximum.height(), g.top() + delta.y(),
                        g.bottom() + 1 - minimum.height()));
    if (m_dragEdges & Qt::BottomEdge)
        g.setBottom(qBound(g.top() - 1 + minimum.height(), g.bottom() + delta.y(),
                           g.top() - 1 + maximum.height()));
    top->setGeometry(g);
    return true;
}

void TsuiForm::hoverAt(const QPoint &windowPos)
{
    QWidget *top = window();
    const Qt::Edges edges = top->isMaximized() ? Qt::Edges() : edgesAt(windowPos);
    if (edges)
        top->setCursor(cursorFor(edges));
    else
        top->unsetCursor();
}

bool TsuiForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window())
        return QWidget::eventFilter(watched, event);
    auto *top = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Resize:
        fitToWindow();
        break;
    case QEvent::Paint:
        paintWindowBorder(top);
        return true;
    case QEvent::ScreenChangeInternal:
    case QEvent::Show:
        updateSizeLimits();
        break;
    case QEvent::WindowStateChange: {
        TsuiTitleButton *maximize = titleButton(TitleButton::Maximize);
        maximize->setPicture(pictureOf(TitleButton::Maximize, top->isMaximized()));
        maximize->setAccessibleName(accessibleNameOf(TitleButton::Maximize, top->isMaximized()));
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            pressForWindow(mouse->position().toPoint(), mouse->globalPosition().toPoint()))
            return true;
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (dragTo(mouse->globalPosition().toPoint()))
            return true;
        hoverAt(mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_drag != Drag::None) {
            m_drag = Drag::None;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TsuiForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton &&
        pressForWindow(mapTo(window(), event->position().toPoint()),
                       event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TsuiForm::mouseMoveEvent(QMouseEvent *event)
{
    if (dragTo(event->globalPosition().toPoint()))
        return;
    hoverAt(mapTo(window(), event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void TsuiForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drag != Drag::None) {
        m_drag = Drag::None;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TsuiForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < TitleBarHeight &&
        !edgesAt(mapTo(window(), event->position().toPoint()))) {
        toggleMaximized();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

TsuiTitleButton::TsuiTitleButton(const QString &picture, QWidget *parent)
    : QWidget(parent), m_picture(picture)
{
    setFixedSize(Size, Size);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TsuiTitleButton::setPicture(const QString &picture)
{
    m_picture = picture;
    update();
}

bool TsuiTitleButton::acts() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TsuiTitleButton::clicked));
}

void TsuiTitleButton::click()
{
    emit clicked();
}

void TsuiTitleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    artwork::paint(painter,
                   m_picture + (m_down ? QStringLiteral("-down.svg") : QStringLiteral(".svg")),
                   rect());
}

void TsuiTitleButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_down = true;
    update();
}

void TsuiTitleButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_down)
        return;
    m_down = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void TsuiTitleButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click is a second press, not a title-bar double-click.
    mousePressEvent(event);
}
