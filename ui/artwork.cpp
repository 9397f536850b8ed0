#include "artwork.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace artwork {

namespace {

using Key = std::pair<QString, QSize>;

// Runs on a worker thread: everything it touches is its own.
QImage render(const QString &resource, QSize pixels, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), QSizeF(pixels)));
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// Prepared pictures by name and size in device pixels. Only the GUI thread asks for and
// reads them; the workers only fill the futures.
QHash<Key, QFuture<QImage>> &prepared()
{
    static QHash<Key, QFuture<QImage>> pictures;
    return pictures;
}

QSize devicePixels(const QSizeF &size, qreal devicePixelRatio)
{
    return (size * devicePixelRatio).toSize();
}

} // namespace

void prepare(const QString &resource, const QSize &size, qreal devicePixelRatio)
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (resource.isEmpty() || pixels.isEmpty())
        return;
    auto &pictures = prepared();
    const Key key{resource, pixels};
    if (!pictures.contains(key))
        pictures.insert(key, QtConcurrent::run(render, resource, pixels, devicePixelRatio));
}

void paint(QPainter &painter, const QString &resource, const QRectF &target)
{
    if (target.isEmpty())
        return;
    // A painter that scales (a print, a zoomed grab) would blur a copied picture; only the
    // vector picture keeps its edges there.
    if (!painter.transform().isScaling() && painter.device()) {
        const auto &pictures = prepared();
        const auto it = pictures.constFind(
            Key{resource, devicePixels(target.size(), painter.device()->devicePixelRatio())});
        if (it != pictures.cend()) {
            // Waits for a picture still being rendered, or renders it here if no worker has
            // started on it yet.
            const QImage image = it->result();
            if (!image.isNull())
                painter.drawImage(target, image);
            return;
        }
    }
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(resource);
    if (it == renderers.end())
        it = renderers.insert(resource, std::make_shared<QSvgRenderer>(resource));
    if ((*it)->isValid())
        (*it)->render(&painter, target);
}

} // namespace artwork
