#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// The stand-in opener that tests put first on PATH appends every address it is handed to
// this file, one a line (it is named to it in LUMORA_OPENER_LOG).
inline QString openerLog()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("opened.log"));
}

inline QStringList loggedOpens()
{
    QFile log(openerLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace testsupport
