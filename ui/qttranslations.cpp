#include "qttranslations.h"

#include "appdir.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace ui {

void loadQtTranslations()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // "qt" is the catalogue of all Qt's modules: on Debian one that names the modules' own
    // files, and where Qt's deploy tools made it, their texts merged into one file.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QStringList folders = {app::dataDir() + QStringLiteral("translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qt_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            return;
        }
    }
    delete translator;
}

} // namespace ui
