#pragma once

#include <QTreeWidget>

// The skinned tree. No system border but a two-pixel edge of its own (the outer pixel in
// the edge colour, the inner one in the background colour), dotted connecting lines with
// plus/minus boxes, and the single-expand rule: the node being selected opens and the node
// losing the selection closes.
//
// It reports a click the way the classic tree control does: a left press inside the tree
// followed by a release inside its client area, wherever the press landed (a caption, an
// expand box, empty space). The press has been handled by then, so the selection the click
// sees is the new one. The second press of a double-click and keyboard moves report none.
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
    QTreeWidgetItem *Selected() const;

signals:
    void Click();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void updateGeometries() override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;

private:
    void singleExpand(QTreeWidgetItem *current, QTreeWidgetItem *previous);

    QColor m_borderColor{127, 127, 127};
    bool m_pressed = false;
};
