#include "suitreeview.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

TsuiTreeView::TsuiTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(EdgeWidth, EdgeWidth, EdgeWidth, EdgeWidth);
    // Taken from the selection once it is made: opening and closing shifts the rows, and
    // doing it while a press is still choosing its node would choose the wrong one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                singleExpand(itemFromIndex(selected.indexes().value(0)),
                             itemFromIndex(deselected.indexes().value(0)));
            });
}

void TsuiTreeView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

QTreeWidgetItem *TsuiTreeView::Selected() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TsuiTreeView::singleExpand(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (previous) {
        // A group keeps open while one of its own nodes takes the selection.
        bool ancestor = false;
        for (QTreeWidgetItem *p = current ? current->parent() : nullptr; p && !ancestor; p = p->parent())
            ancestor = p == previous;
        if (!ancestor)
            previous->setExpanded(false);
    }
    if (current)
        current->setExpanded(true);
}

void TsuiTreeView::updateGeometries()
{
    QTreeWidget::updateGeometries();
    // The tree view resets the margins to make room for its header; the edge needs them.
    setViewportMargins(EdgeWidth, EdgeWidth, EdgeWidth, EdgeWidth);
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

bool TsuiTreeView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressed = true;
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressed = false;
        break;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const bool click = m_pressed && viewport()->rect().contains(mouse->position().toPoint());
        m_pressed = false;
        const bool result = QTreeWidget::viewportEvent(event);
        if (click)
            emit Click();
        return result;
    }
    case QEvent::ToolTip: {
        // Captions cut off by the tree's width show in full as a tip.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = visualRect(index);
            const int needed = fontMetrics().horizontalAdvance(text) + iconSize().width() + 8;
            if (cell.left() + needed > viewport()->width()) {
                QToolTip::showText(help->globalPos(), text, viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    default:
        break;
    }
    return QTreeWidget::viewportEvent(event);
}

void TsuiTreeView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    const int step = indentation();
    const QColor line(0x80, 0x80, 0x80);
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Base));

    auto dotted = [&](int x1, int y1, int x2, int y2) {
        if (x1 == x2) {
            for (int y = y1; y <= y2; y += 2)
                painter->fillRect(x1, y, 1, 1, line);
        } else {
            for (int x = x1; x <= x2; x += 2)
                painter->fillRect(x, y1, 1, 1, line);
        }
    };

    // The column of this node: its connector, and the box when it has children.
    const int cx = rect.right() - step / 2;
    const int cy = rect.top() + rect.height() / 2;
    const QModelIndex parent = index.parent();
    const bool hasNext = index.sibling(index.row() + 1, 0).isValid();
    const bool first = index.row() == 0 && !parent.isValid();
    dotted(cx, first ? cy : rect.top(), cx, hasNext ? rect.bottom() : cy);
    dotted(cx, cy, rect.right(), cy);

    // Columns of the ancestors: a line wherever an ancestor still has siblings below.
    int x = cx - step;
    for (QModelIndex a = parent; a.isValid(); a = a.parent(), x -= step) {
        if (a.sibling(a.row() + 1, 0).isValid())
            dotted(x, rect.top(), x, rect.bottom());
    }

    if (model()->hasChildren(index)) {
        const QRect box(cx - 4, cy - 4, 8, 8);
        painter->fillRect(box, Qt::white);
        painter->setPen(line);
        painter->drawRect(box);
        painter->setPen(Qt::black);
        painter->drawLine(box.left() + 2, cy, box.right() - 2, cy);
        if (!isExpanded(index))
            painter->drawLine(cx, box.top() + 2, cx, box.bottom() - 2);
    }
    painter->restore();
}
