#pragma once

#include <QTreeWidget>

// The skinned tree: no system border, a two-pixel edge of its own (the outer pixel in the
// edge colour, the inner one in the background colour).
class TsuiTreeView : public QTreeWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

public:
    static constexpr int EdgeWidth = 2;

    explicit TsuiTreeView(QWidget *parent = nullptr);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

protected:
    bool event(QEvent *event) override;

private:
    QColor m_borderColor{127, 127, 127};
};
