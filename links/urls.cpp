#include "urls.h"

namespace links {

namespace {

QUrl onHost(const QString &host, const QString &path = {}, const QString &query = {})
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host);
    url.setPath(path.isEmpty() ? QStringLiteral("/") : path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

QString siteHost()
{
    return QStringLiteral(LUMORA_SITE_HOST);
}

} // namespace

QUrl HomePageUrl()
{
    return onHost(siteHost());
}

QUrl ForumBoardUrl()
{
    return onHost(siteHost(), QStringLiteral("/forum.php"),
                  QStringLiteral("mod=forumdisplay&fid=66"));
}

QUrl TextbookOrderUrl()
{
    return onHost(siteHost(), QStringLiteral("/forum.php"),
                  QStringLiteral("mod=viewthread&tid=2390"));
}

QUrl ConsultationUrl()
{
    return onHost(QStringLiteral(LUMORA_FORWARD_HOST), u'/' + QStringLiteral(LUMORA_CONSULT_CODE));
}

QUrl counterUrlOn(const QString &host)
{
    // The query is the four characters alone, no key and no '='; on the wire they go out
    // percent-encoded as UTF-8, as a browser sends them.
    return onHost(host, QStringLiteral("/count/softcount/"), QStringLiteral("教师资格"));
}

QUrl CounterUrl()
{
    // A distributor's build without a counter host has no counter address at all.
    const QString host = QStringLiteral(LUMORA_COUNTER_HOST);
    return host.isEmpty() ? QUrl() : counterUrlOn(host);
}

} // namespace links
