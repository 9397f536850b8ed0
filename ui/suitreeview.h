#pragma once

#include <QTreeWidget>

// The skinned tree. No system border but a two-pixel edge of its own (the outer pixel in
// the edge colour, the inner one in the background colour), dotted connecting lines with
// plus/minus boxes, and the single-expand rule: the node being selected opens and the node
// losing the selection closes.
//
// The mouse works as on the classic tree control. A left press on a node's icon or caption
// selects it there and then (with or without Shift, Ctrl or Alt); pressed again once it is
// selected, it opens or closes instead. A press on an expand box opens or closes that group,
// and a press anywhere else (indentation, right of a caption, below the last node) does
// nothing. Nothing else moves the selection while the button is held, and the right button
// never does. A double-click on a node or its box opens or closes it.
//
// It reports a click, clicked(), for a left press inside the tree followed by a release
// inside its client area, wherever the press landed; the press has been handled by then, so
// the selection the click sees is the one the press left. The second press of a double-click
// and keyboard moves report none; Return, keypad Enter and Space report one, being the
// keyboard's way of clicking the selected node. (It hides the item view's clicked(index),
// which the window does not use.)
//
// The column is as wide as the widest open caption, with a horizontal scroll bar when that
// is wider than the tree. A node's rectangle (visualRect) is its icon and caption only,
// which is where it takes a press and where the highlight goes.
class TsuiTreeView : public QTreeWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

public:
    static constexpr int EdgeWidth = 2;

    explicit TsuiTreeView(QWidget *parent = nullptr);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

    // The selected node, or none.
    QTreeWidgetItem *selectedNode() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    void drawBranches(QPainter *painter, const QRect &rect,
                      const QModelIndex &index) const override;

private:
    enum class Part { Nowhere, Node, ExpandBox };
    Part partAt(const QPoint &pos, QModelIndex *index) const;
    void singleExpand(QTreeWidgetItem *current, QTreeWidgetItem *previous);

    QColor m_borderColor{127, 127, 127};
    bool m_pressed = false;
    bool m_geometriesStale = false;
};
