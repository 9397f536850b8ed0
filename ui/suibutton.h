#pragma once

#include <QPushButton>

// The skinned picture button in its "BlueGlass" look: a glassy blue face with the picture
// above the caption, or the caption alone for a button without a picture. It keeps that look
// whatever style the frame around it uses. Return and Enter press a focused button as Space
// does.
class TsuiButton : public QPushButton
{
    Q_OBJECT
    // The picture above the caption: a vector picture from the resources, drawn at iconSize.
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
public:
    static constexpr int GlyphSpacing = 4;

    explicit TsuiButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Squeezed into a narrow window, a button still shows its picture and caption whole.
    QSize minimumSizeHint() const override;

    QString picture() const { return m_picture; }
    void setPicture(const QString &picture);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_picture;
    bool m_hover = false;
};
