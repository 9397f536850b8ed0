/*
 * Outlines the widget in a stored colour; setting a new one schedules a repaint.
 */
#include "suigroupbox.h"

#include <QPainter>

TsuiGroupBox::TsuiGroupBox(QWidget *parent) : QWidget(parent) {}

void TsuiGroupBox::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void TsuiGroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_borderColor);
    // The pen's outline spans width plus one pixels, so a width of 100 is passed as 99.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
