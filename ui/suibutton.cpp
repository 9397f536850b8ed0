#include "suibutton.h"

#include "artwork.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <utility>

namespace {

enum class Look { Rest, Hover, Down };

// The glass face without the picture and caption. Also runs on worker threads, so it touches
// nothing but its painter.
void paintGlass(QPainter &painter, const QRectF &rect, Look look)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool down = look == Look::Down;
    const QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, 6, 6);

    // Two bands of blue, the upper one lighter, give the glass its depth.
    QLinearGradient glass(face.topLeft(), face.bottomLeft());
    if (down) {
        glass.setColorAt(0.0, QColor(0x9c, 0xc6, 0xec));
        glass.setColorAt(0.5, QColor(0x7a, 0xae, 0xe0));
        glass.setColorAt(0.51, QColor(0x62, 0x9c, 0xd8));
        glass.setColorAt(1.0, QColor(0x8c, 0xc0, 0xec));
    } else if (look == Look::Hover) {
        glass.setColorAt(0.0, QColor(0xf4, 0xfa, 0xff));
        glass.setColorAt(0.5, QColor(0xcf, 0xe6, 0xfb));
        glass.setColorAt(0.51, QColor(0xa9, 0xd2, 0xf7));
        glass.setColorAt(1.0, QColor(0xdc, 0xf0, 0xff));
    } else {
        glass.setColorAt(0.0, QColor(0xea, 0xf4, 0xfd));
        glass.setColorAt(0.5, QColor(0xbf, 0xdc, 0xf5));
        glass.setColorAt(0.51, QColor(0x9a, 0xc8, 0xf0));
        glass.setColorAt(1.0, QColor(0xcc, 0xe7, 0xfc));
    }
    painter.fillPath(shape, glass);
    painter.setPen(QPen(QColor(0x5b, 0x8d, 0xc2), 1));
    painter.drawPath(shape);
    QPainterPath inner;
    inner.addRoundedRect(face.adjusted(1, 1, -1, -1), 5, 5);
    painter.setPen(QPen(QColor(255, 255, 255, down ? 60 : 150), 1));
    painter.drawPath(inner);
}

QImage renderGlass(QSize size, qreal devicePixelRatio)
{
    // At a fractional ratio the face ends inside a device pixel; the copy takes that pixel.
    QImage image(qCeil(size.width() * devicePixelRatio), qCeil(size.height() * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGlass(painter, QRectF(QPointF(), QSizeF(size)), Look::Rest);
    return image;
}

using FaceKey = std::pair<QSize, qreal>;

// Resting faces by size and pixel ratio; asked for and read on the GUI thread only.
QHash<FaceKey, QFuture<QImage>> &restingFaces()
{
    static QHash<FaceKey, QFuture<QImage>> faces;
    return faces;
}

} // namespace

TsuiButton::TsuiButton(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

void TsuiButton::setPicture(const QString &picture)
{
    m_picture = picture;
    // The form sets the picture after its size, so the picture can be made ahead of the
    // first frame at the size it is drawn.
    artwork::prepare(m_picture, iconSize(), devicePixelRatio());
    // The geometry comes first in the form too: the resting face can be made ahead as well.
    const FaceKey key{size(), devicePixelRatio()};
    if (!size().isEmpty() && !restingFaces().contains(key))
        restingFaces().insert(key, artwork::onWorker([size = size(), ratio = devicePixelRatio()] {
                                  return renderGlass(size, ratio);
                              }));
    update();
}

QSize TsuiButton::sizeHint() const
{
    const QFontMetrics fm(font());
    if (m_picture.isEmpty())
        return {fm.horizontalAdvance(text()) + 16, fm.height() + 8};
    return {qMax(iconSize().width(), fm.horizontalAdvance(text())) + 16,
            iconSize().height() + GlyphSpacing + fm.height() + 16};
}

QSize TsuiButton::minimumSizeHint() const
{
    // Half the margin of the size it likes, which is still clear of the glass's rounded rim.
    const QSize hint = sizeHint();
    return {hint.width() - 8, hint.height()};
}

void TsuiButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void TsuiButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

void TsuiButton::keyPressEvent(QKeyEvent *event)
{
    // No button of the window is a default button, so the base class would pass Return on
    // to the window, where nothing takes it. A key held down clicks once, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TsuiButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const bool down = isDown() || isChecked();
    const Look look = down ? Look::Down : m_hover ? Look::Hover : Look::Rest;
    // The resting face is the one on screen at start; all buttons share it, made ahead.
    QImage face;
    const auto &faces = restingFaces();
    if (look == Look::Rest && !painter.transform().isScaling()) {
        const auto it = faces.constFind(FaceKey{size(), devicePixelRatio()});
        if (it != faces.cend())
            face = it->result();
    }
    if (!face.isNull())
        painter.drawImage(QPointF(0, 0), face);
    else
        paintGlass(painter, QRectF(rect()), look);

    const QFontMetrics fm(font());
    const int offset = down ? 1 : 0;
    // Without a picture, as on the find bar's small buttons, the caption sits in the middle.
    QRect textRect(offset, (height() - fm.height()) / 2 + offset, width(), fm.height());
    if (!m_picture.isEmpty()) {
        const QSize glyph = iconSize();
        const int contentHeight = glyph.height() + GlyphSpacing + fm.height();
        const int top = (height() - contentHeight) / 2 + offset;
        const QRect glyphRect((width() - glyph.width()) / 2 + offset, top, glyph.width(),
                              glyph.height());
        if (!isEnabled())
            painter.setOpacity(0.4);
        artwork::paint(painter, m_picture, glyphRect);
        painter.setOpacity(1.0);
        textRect.moveTop(glyphRect.bottom() + 1 + GlyphSpacing);
    }
    painter.setFont(font());
    // The glass is the same light blue on every desktop, and so is the ink on it.
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        QPen focus(QColor(0x2f, 0x5f, 0x9a), 1, Qt::DotLine);
        painter.setPen(focus);
        painter.drawRoundedRect(rect().adjusted(3, 3, -4, -4), 4, 4);
    }
}
