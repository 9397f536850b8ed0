#include "artwork.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace artwork {

void paint(QPainter &painter, const QString &resource, const QRectF &target)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(resource);
    if (it == renderers.end())
        it = renderers.insert(resource, std::make_shared<QSvgRenderer>(resource));
    if ((*it)->isValid() && !target.isEmpty())
        (*it)->render(&painter, target);
}

} // namespace artwork
