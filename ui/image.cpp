#include "image.h"

#include "artwork.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget *parent) : QWidget(parent) {}

void TImage::setPicture(const QString &picture)
{
    m_picture = picture;
    // The form gives the control its place before its picture.
    artwork::prepare(m_picture, size(), devicePixelRatio());
    update();
}

void TImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    artwork::paint(painter, m_picture, rect());
    if (hasFocus()) {
        // The same dotted mark the picture buttons show, so the logo reads as one of them.
        painter.setPen(QPen(QColor(0x2f, 0x5f, 0x9a), 1, Qt::DotLine));
        painter.drawRoundedRect(rect().adjusted(3, 3, -4, -4), 4, 4);
    }
}

bool TImage::acts() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TImage::clicked));
}

void TImage::click()
{
    emit clicked();
}

void TImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}

void TImage::keyPressEvent(QKeyEvent *event)
{
    // Only a press that is not held down counts: holding the key must not open page
    // after page. Space acts on release, as it does on a button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            click();
        return;
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            m_spacePressed = true;
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TImage::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat() && m_spacePressed) {
            m_spacePressed = false;
            click();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TImage::focusOutEvent(QFocusEvent *event)
{
    // A Space let go elsewhere is no click here.
    m_spacePressed = false;
    QWidget::focusOutEvent(event);
}
