#include "suitreeview.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Paints a node within its own icon and caption instead of across the whole column, so
// that the highlight and the focus frame end where the caption's text does.
class NodeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem node = option;
        node.rect.setWidth(std::min(option.rect.width(), sizeHint(option, index).width()));
        node.showDecorationSelected = false;
        // The focus frame is the skin's: a dotted line around the node, as on the picture
        // buttons. A style's own frame may be a tinted panel laid over the caption, which
        // washes the ink of the node that has the focus (at start, the first) and makes its
        // bold caption look regular beside the others.
        const bool focus = node.state & QStyle::State_HasFocus;
        node.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, node, index);
        if (focus) {
            // Around the caption, where the highlight goes.
            initStyleOption(&node, index);
            const QWidget *view = option.widget;
            QStyle *style = view ? view->style() : QApplication::style();
            const QRect caption = style->subElementRect(QStyle::SE_ItemViewItemText, &node, view);
            painter->save();
            painter->setPen(QPen(QColor(0x2f, 0x5f, 0x9a), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(caption.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }
};

} // namespace

TsuiTreeView::TsuiTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(EdgeWidth, EdgeWidth, EdgeWidth, EdgeWidth);
    setItemDelegate(new NodeDelegate(this));
    // Nodes are selected as items, not as rows: the highlight is the caption's alone. It also
    // keeps the accessibility layer's selection of a cell on that cell's own node (as rows,
    // it picks the row by the node's place among its siblings, another node once a group
    // above is open).
    setSelectionBehavior(SelectItems);
    // The one column is as wide as the widest caption on show; wider than the tree, it
    // scrolls sideways pixel by pixel instead of being cut. No minimum width of its own: the
    // header would measure its font for one, while the window is still choosing its fonts.
    header()->setMinimumSectionSize(0);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setHorizontalScrollMode(ScrollPerPixel);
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

QTreeWidgetItem *TsuiTreeView::selectedNode() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TsuiTreeView::singleExpand(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (previous) {
        // A group keeps open while one of its own nodes takes the selection.
        bool ancestor = false;
        for (QTreeWidgetItem *p = current ? current->parent() : nullptr; p && !ancestor;
             p = p->parent())
            ancestor = p == previous;
        if (!ancestor)
            previous->setExpanded(false);
    }
    // Only a node with children opens: a leaf marked open would be announced as expanded.
    if (current && current->childCount() > 0)
        current->setExpanded(true);
}

QRect TsuiTreeView::visualRect(const QModelIndex &index) const
{
    QRect cell = QTreeWidget::visualRect(index);
    if (!cell.isEmpty() && index.column() == 0)
        cell.setWidth(std::min(cell.width(), sizeHintForIndex(index).width()));
    return cell;
}

void TsuiTreeView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // Bringing a node into view scrolls up or down only. The tree view would also go back
    // to the left edge whenever the column is wider than the tree, away from the end of
    // the long caption the user has just scrolled to and clicked.
    const int sideways = horizontalScrollBar()->value();
    QTreeWidget::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
}

TsuiTreeView::Part TsuiTreeView::partAt(const QPoint &pos, QModelIndex *index) const
{
    // The row under the point, wherever across the tree the point is.
    *index = indexAt(QPoint(std::max(0, columnViewportPosition(0)), pos.y()));
    if (!index->isValid())
        return Part::Nowhere;
    const QRect node = visualRect(*index);
    if (pos.x() >= node.left() && pos.x() <= node.right())
        return Part::Node;
    if (pos.x() >= node.left() - indentation() && pos.x() < node.left())
        return Part::ExpandBox;
    return Part::Nowhere;
}

void TsuiTreeView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    QModelIndex index;
    switch (partAt(event->position().toPoint(), &index)) {
    case Part::Node:
        if (selectionModel()->isSelected(index)) {
            // Nothing to select: in the single-expand style a press on the selected node
            // opens or closes it.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            if (model()->hasChildren(index))
                setExpanded(index, !isExpanded(index));
        } else {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
        break;
    case Part::ExpandBox:
        if (model()->hasChildren(index))
            setExpanded(index, !isExpanded(index));
        break;
    case Part::Nowhere:
        break;
    }
}

void TsuiTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // The press has chosen; no dragging changes that.
    event->accept();
}

void TsuiTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = m_pressed && viewport()->rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}

void TsuiTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double-click arrives as this alone. It opens or closes the node
    // or box under it and selects nothing; its release is no click of its own.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    QModelIndex index;
    if (partAt(event->position().toPoint(), &index) != Part::Nowhere && model()->hasChildren(index))
        setExpanded(index, !isExpanded(index));
}

void TsuiTreeView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The keyboard's click on the selected node. Held down, the key clicks once.
        event->accept();
        if (!event->isAutoRepeat())
            emit clicked();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (event->modifiers() & Qt::ControlModifier) {
            // With Ctrl the view would move its focus frame and leave the selection behind,
            // and a screen reader would announce a node that Return does not click. These
            // keys move both, whatever the modifiers.
            QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier,
                            event->text(), event->isAutoRepeat(), event->count());
            QTreeWidget::keyPressEvent(&plain);
            event->setAccepted(plain.isAccepted());
            return;
        }
        QTreeWidget::keyPressEvent(event);
        return;
    default:
        QTreeWidget::keyPressEvent(event);
    }
}

void TsuiTreeView::updateGeometries()
{
    // Laying the tree out measures every open caption. A hidden tree has nothing to show,
    // and the window sets its fonts one widget at a time while it is being built, each
    // change reaching the tree: it is laid out once, when it is shown.
    if (!isVisible()) {
        m_geometriesStale = true;
        return;
    }
    m_geometriesStale = false;
    QTreeWidget::updateGeometries();
    // The tree view resets the margins to make room for its header; the edge needs them.
    setViewportMargins(EdgeWidth, EdgeWidth, EdgeWidth, EdgeWidth);
}

bool TsuiTreeView::event(QEvent *event)
{
    // Before the view's own handling, which brings the current node into sight.
    if (event->type() == QEvent::Show && m_geometriesStale)
        updateGeometries();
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
    if (event->type() == QEvent::ToolTip) {
        // A caption partly scrolled out of sight shows in full as a tip.
        auto *help = static_cast<QHelpEvent *>(event);
        QModelIndex index;
        if (partAt(help->pos(), &index) == Part::Node) {
            const QRect node = visualRect(index);
            if (node.left() < 0 || node.right() >= viewport()->width()) {
                QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(),
                                   viewport(), node);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void TsuiTreeView::drawBranches(QPainter *painter, const QRect &rect,
                                const QModelIndex &index) const
{
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Base));

    // Everything here is drawn in device pixels: a dot of one logical pixel would cover
    // one device pixel or two at a scale such as 1.5, and the lines would look uneven.
    // Dots keep a fixed rhythm counted from the tree's top left corner, so the line of one
    // row runs on into the next without a gap or a double dot.
    const qreal ratio = painter->deviceTransform().m11();
    const int dot = std::max(1, int(ratio));
    const int period = 2 * dot;
    const int originX = int(std::lround(horizontalOffset() * ratio));
    const int originY = int(std::lround(verticalOffset() * ratio));
    painter->scale(1 / ratio, 1 / ratio);
    const QColor line(0x80, 0x80, 0x80);

    // The device column (row) where the logical pixel x (y) is drawn.
    auto at = [&](int logical) { return int(std::floor(logical * ratio + (ratio - dot) / 2)); };
    // The first device pixel below (right of) the logical one.
    auto after = [&](int logical) { return int(std::floor((logical + 1) * ratio)); };
    auto dots = [&](int from, int to, int origin, auto &&put) {
        const int phase = ((from + origin) % period + period) % period;
        for (int p = from - phase; p <= to; p += period) {
            const int first = std::max(p, from);
            const int last = std::min(p + dot - 1, to);
            if (first <= last)
                put(first, last - first + 1);
        }
    };
    auto vertical = [&](int x, int y1, int y2) {
        const int column = at(x);
        dots(int(std::floor(y1 * ratio)), after(y2) - 1, originY,
             [&](int y, int length) { painter->fillRect(column, y, dot, length, line); });
    };
    auto horizontal = [&](int x1, int x2, int y) {
        const int row = at(y);
        dots(at(x1), after(x2) - 1, originX,
             [&](int x, int length) { painter->fillRect(x, row, length, dot, line); });
    };

    // The column of this node: its connector, and the box when it has children.
    const int step = indentation();
    const int cx = rect.right() - step / 2;
    const int cy = rect.top() + rect.height() / 2;
    const QModelIndex parent = index.parent();
    const bool hasNext = index.sibling(index.row() + 1, 0).isValid();
    const bool first = index.row() == 0 && !parent.isValid();
    vertical(cx, first ? cy : rect.top(), hasNext ? rect.bottom() : cy);
    horizontal(cx, rect.right(), cy);

    // Columns of the ancestors: a line wherever an ancestor still has siblings below.
    int x = cx - step;
    for (QModelIndex a = parent; a.isValid(); a = a.parent(), x -= step) {
        if (a.sibling(a.row() + 1, 0).isValid())
            vertical(x, rect.top(), rect.bottom());
    }

    if (model()->hasChildren(index)) {
        // Nine logical pixels square around the line's crossing, a five-pixel minus inside
        // and, while the group is closed, the bar that makes it a plus.
        const QRect box(QPoint(at(cx - 4), at(cy - 4)),
                        QPoint(at(cx + 4) + dot - 1, at(cy + 4) + dot - 1));
        painter->fillRect(box, line);
        painter->fillRect(box.adjusted(dot, dot, -dot, -dot), Qt::white);
        const int inset = 2 * dot;
        painter->fillRect(QRect(QPoint(box.left() + inset, at(cy)),
                                QPoint(box.right() - inset, at(cy) + dot - 1)),
                          Qt::black);
        if (!isExpanded(index))
            painter->fillRect(QRect(QPoint(at(cx), box.top() + inset),
                                    QPoint(at(cx) + dot - 1, box.bottom() - inset)),
                              Qt::black);
    }
    painter->restore();
}
