#pragma once

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace artwork {

// Starts rendering a vector picture from the resources at a size (in device-independent
// pixels) on a screen of the given pixel ratio, on a worker thread. The window asks for its
// pictures while it is being built, so by its first frame they are ready and painting one
// only copies its pixels.
void prepare(const QString &resource, const QSize &size, qreal devicePixelRatio);

// Makes a picture on the worker thread pictures are made on, in the order asked. One thread is
// enough to have them all ready by the first frame; each thread more would only take memory.
// Where the system lets the program start no thread, the picture is made here and now.
QFuture<QImage> onWorker(std::function<QImage()> make);

// Paints a vector picture from the resources into a rectangle, stretched to fill it, at the
// device's full resolution. A picture prepared for exactly that size in device pixels is
// copied; any other size is drawn from the vector picture, which is parsed once and kept for
// the program's life.
void paint(QPainter &painter, const QString &resource, const QRectF &target);

} // namespace artwork
