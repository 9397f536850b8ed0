#include "artwork.h"

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QtMath>

#include <memory>
#include <utility>

namespace artwork {

namespace {

using Key = std::pair<QString, QSize>;

// Runs on a worker thread: everything it touches is its own.
QImage render(const QString &resource, QSizeF size, QSize pixels, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    // Drawn at the size and through the same scaling a widget's painter would use, so that
    // the copy matches what the vector picture would have drawn there, text included.
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), size));
    return image;
}

// Prepared pictures by name and size in device pixels. Only the GUI thread asks for and
// reads them; the workers only fill the futures.
QHash<Key, QFuture<QImage>> &prepared()
{
    static QHash<Key, QFuture<QImage>> pictures;
    return pictures;
}

// At a fractional ratio a picture ends inside a device pixel; its copy takes that pixel whole.
QSize devicePixels(const QSizeF &size, qreal devicePixelRatio)
{
    return {qCeil(size.width() * devicePixelRatio), qCeil(size.height() * devicePixelRatio)};
}

} // namespace

QThreadPool *workers()
{
    struct OneThread : QThreadPool
    {
        OneThread()
        {
            setMaxThreadCount(1);
            // A picture still being drawn when the program ends would draw with parts of Qt
            // that the exit has already torn down, and bring the program down on its way out
            // (a close right after the start). The application object waits for the pictures
            // first thing when it goes, while all of Qt is still there.
            qAddPostRoutine([] { workers()->waitForDone(); });
        }
    };
    static OneThread pool;
    return &pool;
}

void prepare(const QString &resource, const QSize &size, qreal devicePixelRatio)
{
    const QSize pixels = devicePixels(size, devicePixelRatio);
    if (resource.isEmpty() || pixels.isEmpty())
        return;
    auto &pictures = prepared();
    const Key key{resource, pixels};
    if (!pictures.contains(key))
        pictures.insert(key, QtConcurrent::run(workers(), render, resource, QSizeF(size), pixels,
                                               devicePixelRatio));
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
            // Copied pixel for pixel: at a fractional ratio the target covers part of its
            // last device pixel, and stretching the copy by that part would shift a row.
            const QImage image = it->result();
            if (!image.isNull())
                painter.drawImage(target.topLeft(), image);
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
