#include "fontcheck.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QTreeWidget>

namespace ui {

namespace {

// Whether a font, with the fallbacks the system gives it, draws every Chinese character of
// a text.
bool drawsChinese(const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    for (const char32_t c : text.toUcs4())
        if (QChar::script(c) == QChar::Script_Han && !metrics.inFontUcs4(c))
            return false;
    return true;
}

bool windowDrawsChinese(const QWidget *window)
{
    // Each widget's characters once, with its own font: the tree, the buttons and the labels
    // hold the window's Chinese text.
    QSet<std::pair<QString, char32_t>> seen;
    const auto covered = [&seen](const QFont &font, const QString &text) {
        QString fresh;
        for (const char32_t c : text.toUcs4())
            if (QChar::script(c) == QChar::Script_Han && !seen.contains({font.key(), c})) {
                seen.insert({font.key(), c});
                fresh += QString::fromUcs4(&c, 1);
            }
        return drawsChinese(font, fresh);
    };
    for (const QTreeWidget *tree : window->findChildren<QTreeWidget *>())
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
            if (!covered(tree->font(), (*it)->text(0)))
                return false;
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (!covered(button->font(), button->text()))
            return false;
    for (const QLabel *label : window->findChildren<QLabel *>())
        if (!covered(label->font(), label->text()))
            return false;
    return true;
}

} // namespace

void reportMissingChineseFont(const QWidget *window)
{
    static bool reported = false;
    if (reported || windowDrawsChinese(window))
        return;
    reported = true;
    qWarning("No installed font has the Chinese characters of the window: they show as boxes. "
             "Install a font for Chinese, such as Noto Sans CJK (on Debian and Ubuntu the "
             "package fonts-noto-cjk) or WenQuanYi Zen Hei (fonts-wqy-zenhei).");
}

} // namespace ui
