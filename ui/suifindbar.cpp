#include "suifindbar.h"

#include <QKeyEvent>
#include <QPainter>

TsuiFindBar::TsuiFindBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TsuiFindBar::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void TsuiFindBar::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void TsuiFindBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    // The bar lies over the lower part of the group box's frame, so it draws that part too.
    painter.setPen(m_borderColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TsuiFindBar::keyPressEvent(QKeyEvent *event)
{
    // The field and the buttons pass on what they do not take: the field Return and Enter
    // (after its own handling, which does nothing here) and Esc, the buttons Esc.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & Qt::ShiftModifier)
            emit previousRequested();
        else
            emit nextRequested();
        return;
    case Qt::Key_Escape:
        emit closeRequested();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
