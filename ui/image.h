#pragma once

#include <QWidget>

// A picture control: shows a vector picture stretched to fill the control and reports a
// left click. Given a focus policy that takes the Tab key, it also takes Return, Enter and
// Space as a click and marks itself while it has the focus.
class TImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)

public:
    explicit TImage(QWidget *parent = nullptr);

    QString picture() const { return m_picture; }
    void setPicture(const QString &picture);

    // Whether a click does anything, that is, whether anyone listens for it.
    bool acts() const;

public slots:
    // Does what a left click does.
    void click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_picture;
    bool m_pressed = false;
    bool m_spacePressed = false;
};
