#pragma once

#include <QWidget>

// A picture control: shows a vector picture stretched to fill the control and reports a
// left click.
class TImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)

public:
    explicit TImage(QWidget *parent = nullptr);

    QString picture() const { return m_picture; }
    void setPicture(const QString &picture);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_picture;
    bool m_pressed = false;
};
