#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;
class QThreadPool;

namespace artwork {

// Starts rendering a vector picture from the resources at a size (in device-independent
// pixels) on a screen of the given pixel ratio, on a worker thread. The window asks for its
// pictures while it is being built, so by its first frame they are ready and painting one
// only copies its pixels.
void prepare(const QString &resource, const QSize &size, qreal devicePixelRatio);

// The worker thread pictures are made on. One is enough to have them all ready by the first
// frame; each thread more would only take memory.
QThreadPool *workers();

// Paints a vector picture from the resources into a rectangle, stretched to fill it, at the
// device's full resolution. A picture prepared for exactly that size in device pixels is
// copied; any other size is drawn from the vector picture, which is parsed once and kept for
// the program's life.
void paint(QPainter &painter, const QString &resource, const QRectF &target);

} // namespace artwork
