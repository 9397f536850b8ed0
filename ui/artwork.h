#pragma once

#include <QRectF>
#include <QString>

class QPainter;

namespace artwork {

// Paints a vector picture from the resources into a rectangle, stretched to fill it, at the
// device's full resolution. Each picture is parsed once and kept for the program's life.
void paint(QPainter &painter, const QString &resource, const QRectF &target);

} // namespace artwork
