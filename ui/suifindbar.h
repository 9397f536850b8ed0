#pragma once

#include <QColor>
#include <QWidget>

// The find bar under the page: a strip in the frame's colours, framed in its border colour,
// that holds the find field, its buttons and the count. Wherever in the bar the focus is,
// Return and Enter ask for the next match, with Shift the previous one, and Esc asks to
// close the bar; the field takes every other key for itself.
class TsuiFindBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

public:
    explicit TsuiFindBar(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

signals:
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_color{231, 231, 231};
    QColor m_borderColor{127, 127, 127};
};
