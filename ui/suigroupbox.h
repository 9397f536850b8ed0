#pragma once

#include <QColor>
#include <QWidget>

// The skinned group box: a frame line in its border colour around its contents, with no
// caption of its own.
class TsuiGroupBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

public:
    explicit TsuiGroupBox(QWidget *parent = nullptr);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_borderColor{127, 127, 127};
};
