#include "openexternal.h"

#include "appdir.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace links {

namespace {

bool looksLikeAddress(const QString &target)
{
    // A scheme of two letters or more followed by ':'. One letter is a drive ("C:\\...").
    const qsizetype colon = target.indexOf(u':');
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = target.at(i);
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                        || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QUrl externalUrlFor(const QString &target, const QString &programDir)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (looksLikeAddress(trimmed))
        // Tolerant mode keeps what the link map wrote: already-encoded parts stay as they are.
        return QUrl(trimmed, QUrl::TolerantMode);
    QString path = QDir::fromNativeSeparators(trimmed);
    if (QDir::isRelativePath(path))
        path = programDir + path;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

void OpenExternal(const QString &target)
{
    const QUrl url = externalUrlFor(target, app::AppDir());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace links
