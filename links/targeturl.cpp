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

// A local target with '/' for its separators. Maps are written on Windows, where '\\' is
// one as much as '/'. Elsewhere '\\' can be part of a name, but never of a name in a map
// written there, so in a path taken from the program's folder it is read as the separator
// it was written as; a path that starts at a root or a drive is left as it is.
QString withSlashes(const QString &target)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(target);
#else
    const bool fromRoot = target.startsWith(u'/') || target.startsWith(u'\\') ||
                          (target.size() >= 2 && target.at(1) == u':');
    return fromRoot ? target : QString(target).replace(u'\\', u'/');
#endif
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
    QString path = withSlashes(trimmed);
    if (QDir::isRelativePath(path))
        path = programDir + path;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

} // namespace links
