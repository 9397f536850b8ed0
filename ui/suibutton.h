#pragma once

#include <QPushButton>

// The skinned picture button in its "BlueGlass" look: a glassy blue face with the picture
// above the caption. It keeps that look whatever style the frame around it uses. Return and
// Enter press a focused button as Space does.
class TsuiButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int GlyphSpacing = 4;

    explicit TsuiButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_hover = false;
};
