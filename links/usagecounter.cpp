#include "usagecounter.h"

#include "buildinfo.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;

namespace links {

namespace {

// The service's answer is of no use to the program: it is read only so the connection can
// finish, and a little of it at a time so a huge answer never piles up in memory.
constexpr qint64 ReadBufferBytes = 64 * 1024;
// An answer longer than this is not a counter's answer; the download is given up.
constexpr qint64 MostAnswerBytes = 1024 * 1024;
// Enough to follow a service that moved (to https, say), too few to be led around.
constexpr int MostRedirects = 3;
// Silence this long gives up the request...
constexpr int IdleLimitMs = 10'000;
// ...and so does a request that has lasted this long, even one that trickles on.
constexpr auto LifeLimit = 15s;

// Holds no cookie: the service can set none and is sent none.
class TNoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

} // namespace

TUsageCounter::TUsageCounter(QObject *parent) : QObject(parent) {}

TUsageCounter::~TUsageCounter()
{
    if (!m_manager)
        return;
    // Requests under way are cut off here and now: their connections close, their answers
    // are never read. The handlers belong to the replies, so none of this object runs later.
    const auto replies = m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        reply->abort();
        delete reply;
    }
}

QNetworkAccessManager *TUsageCounter::manager()
{
    // Made on first use: a counter that is never asked to report costs nothing.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setCookieJar(new TNoCookies(m_manager));
        m_manager->setAutoDeleteReplies(true);
        // No cache is set on the manager, and none is wanted: nothing goes to disk.
    }
    return m_manager;
}

void TUsageCounter::navigate(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Lumora/" LUMORA_VERSION));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MostRedirects);
    request.setTransferTimeout(IdleLimitMs);

    QNetworkReply *reply = manager()->get(request);
    reply->setReadBufferSize(ReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, received = qint64(0)]() mutable {
        received += reply->skip(reply->bytesAvailable());
        if (received > MostAnswerBytes)
            reply->abort();
    });
    QTimer::singleShot(LifeLimit, reply, &QNetworkReply::abort);
}

} // namespace links
