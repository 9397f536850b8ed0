#include "targeturl.h"

#include <QDir>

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
        const bool ok =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
            (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    return true;
}

// The scheme the Windows shell puts before a target that names a well-known kind of host
// without one, as publishers often write them ("www.example.com/vip/"), or empty.
QString impliedScheme(const QString &target)
{
    if (target.startsWith(u"www.", Qt::CaseInsensitive))
        return QStringLiteral("http://");
    if (target.startsWith(u"ftp.", Qt::CaseInsensitive))
        return QStringLiteral("ftp://");
    return {};
}

} // namespace

QUrl externalUrlFor(const QString &target, const QString &programDir)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Tolerant mode keeps what the link map wrote: already-encoded parts stay as they are.
    // The implied scheme goes first, as "www.example.com:8080" would pass for a scheme.
    if (const QString scheme = impliedScheme(trimmed); !scheme.isEmpty())
        return QUrl(scheme + trimmed, QUrl::TolerantMode);
    if (looksLikeAddress(trimmed))
        return QUrl(trimmed, QUrl::TolerantMode);
    QString path = QDir::fromNativeSeparators(trimmed);
    if (QDir::isRelativePath(path))
        path = programDir + path;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

} // namespace links
