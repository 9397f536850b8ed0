#include "suitreeview.h"

#include <QEvent>
#include <QPainter>

TsuiTreeView::TsuiTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(EdgeWidth, EdgeWidth, EdgeWidth, EdgeWidth);
}

void TsuiTreeView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

bool TsuiTreeView::event(QEvent *event)
{
    const bool result = QTreeWidget::event(event);
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setPen(m_borderColor);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Base));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    return result;
}
