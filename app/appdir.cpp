#include "appdir.h"

#include <QCoreApplication>

namespace app {

QString folderOfProgram(const QString &programPath, PathStyle style)
{
    if (style == PathStyle::Native) {
#ifdef Q_OS_WIN
        style = PathStyle::Windows;
#else
        style = PathStyle::Posix;
#endif
    }
    qsizetype cut = -1;
    for (qsizetype i = programPath.size() - 1; i >= 0; --i) {
        const QChar c = programPath.at(i);
        const bool separator =
            c == u'/' || (style == PathStyle::Windows && (c == u'\\' || c == u':'));
        if (separator) {
            cut = i;
            break;
        }
    }
    return programPath.left(cut + 1);
}

QString AppDir()
{
    return folderOfProgram(QCoreApplication::applicationFilePath());
}

} // namespace app
