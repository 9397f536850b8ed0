#include "linkmap.h"

#include "appdir.h"
#include "profilereader.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace nav {

QString LookupLink(const QString &caption)
{
    QByteArray bytes;
    {
        // Scoped so the file is closed before the (possibly long) parse and the return.
        QFile file(app::AppDir() + u"kc.dll"_s);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return {};
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return {};
    }
    return readProfileString(decodeProfileText(bytes), u"kc", caption);
}

} // namespace nav
