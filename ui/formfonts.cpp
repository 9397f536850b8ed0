#include "formfonts.h"

#include <QWidget>

namespace ui {

namespace {
void applyFontHeight(QWidget *widget)
{
    const QVariant height = widget->property("fontHeight");
    if (!height.isValid())
        return;
    QFont font = widget->font();
    font.setPixelSize(height.toInt());
    widget->setFont(font);
}
} // namespace

void applyFontHeights(QWidget *root)
{
    applyFontHeight(root);
    const auto children = root->findChildren<QWidget *>();
    for (QWidget *child : children)
        applyFontHeight(child);
}

} // namespace ui
