#include "application.h"
#include "buildinfo.h"
#include "eventloop.h"
#include "Unit1.h"
#include "urls.h"
#include "usagecounter.h"

#include <QDialog>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using testsupport::deliverPosted;

namespace {

// The counter's path and query as they must go out, spelled here byte by byte.
const QByteArray CounterTarget = "/count/softcount/?%E6%95%99%E5%B8%88%E8%B5%84%E6%A0%BC";

QByteArray getLine(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1";
}

// A small HTTP/1.1 server on the loopback interface that answers every request one way.
// It takes a bounded number of connections and requests; its huge answer is written a chunk
// at a time as the socket drains, so the server itself stays small.
class TestServer : public QObject
{
public:
    enum Mode {
        Answer,       // 200 with a short body, a cookie and a long cache lifetime
        Hang,         // takes the request and never answers
        Fail,         // 500
        Redirect,     // 302 from the counter's path to /landing, which answers 200
        RedirectLoop, // 302 to a new path every time
        Huge,         // 200 with a 50 MB body
        Trickle,      // 200, then one byte of the body every half second
        Slow,         // 200 after three seconds
        Refused,      // the port was bound and closed again: nobody listens
    };
    static constexpr qint64 HugeBytes = 50 * 1024 * 1024;

    explicit TestServer(Mode mode) : m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TestServer::accept);
        m_server.listen(QHostAddress::LocalHost);
        m_port = m_server.serverPort();
        if (mode == Refused)
            m_server.close();
    }
    ~TestServer() override
    {
        // Sockets closed by the server itself are not the client's doing.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->disconnect(this);
    }

    bool isReady() const { return m_port != 0 && (m_mode == Refused || m_server.isListening()); }
    quint16 port() const { return m_port; }
    QString authority() const { return u"127.0.0.1:%1"_s.arg(m_port); }
    QUrl counterUrl() const { return links::counterUrlOn(authority()); }

    QList<QByteArray> requestLines; // in order of arrival
    QList<QByteArray> heads;        // each request's header lines, lower-cased
    int connections = 0;
    int closedByClient = 0;
    int answered = 0;
    qint64 bodyBytesWritten = 0;
    // Called as soon as the first part of the huge body has been handed to the socket.
    std::function<void()> onBodyStarted;
    // Called with each request line as it arrives.
    std::function<void(const QByteArray &)> onRequest;

private:
    static constexpr int MostConnections = 8;
    static constexpr int MostRequests = 16;
    static constexpr qint64 Chunk = 64 * 1024;

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            if (++connections > MostConnections) {
                socket->abort();
                continue;
            }
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feed(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++closedByClient;
                m_pending.remove(socket);
                m_hugeLeft.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void take(QTcpSocket *socket)
    {
        QByteArray &buffer = m_pending[socket];
        buffer += socket->readAll();
        for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            const qsizetype lineEnd = head.indexOf("\r\n");
            requestLines.append(head.left(lineEnd));
            heads.append(lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2).toLower());
            if (onRequest)
                onRequest(requestLines.last());
            if (requestLines.size() > MostRequests) {
                socket->abort();
                return;
            }
            answer(socket, head.left(lineEnd).split(' ').value(1));
        }
        if (buffer.size() > Chunk)
            socket->abort();
    }

    void answer(QTcpSocket *socket, const QByteArray &target)
    {
        static const QByteArray ok = "HTTP/1.1 200 OK\r\n"
                                     "Content-Type: text/plain\r\n"
                                     "Content-Length: 2\r\n"
                                     "Set-Cookie: visitor=42; Max-Age=3600; Path=/\r\n"
                                     "Cache-Control: public, max-age=3600\r\n"
                                     "\r\nok";
        switch (m_mode) {
        case Answer:
            socket->write(ok);
            break;
        case Hang:
        case Refused:
            return;
        case Fail:
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror");
            break;
        case Redirect:
            if (target == CounterTarget)
                socket->write(
                    "HTTP/1.1 302 Found\r\nLocation: /landing\r\nContent-Length: 0\r\n\r\n");
            else
                socket->write(ok);
            break;
        case RedirectLoop:
            socket->write("HTTP/1.1 302 Found\r\nLocation: /loop/" + QByteArray::number(++m_loop) +
                          "\r\nContent-Length: 0\r\n\r\n");
            break;
        case Huge:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " +
                          QByteArray::number(HugeBytes) + "\r\n\r\n");
            m_hugeLeft[socket] = HugeBytes;
            feed(socket);
            if (onBodyStarted)
                onBodyStarted();
            break;
        case Trickle: {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(500);
            break;
        }
        case Slow:
            QTimer::singleShot(3000, socket, [this, socket] {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                socket->write(ok);
                ++answered;
            });
            return;
        }
        ++answered;
    }

    void feed(QTcpSocket *socket)
    {
        static const QByteArray chunk(Chunk, 'x');
        auto left = m_hugeLeft.find(socket);
        while (left != m_hugeLeft.end() && *left > 0 && socket->bytesToWrite() < Chunk) {
            const qint64 n = std::min(Chunk, *left);
            socket->write(chunk.constData(), n);
            *left -= n;
            bodyBytesWritten += n;
        }
    }

    QTcpServer m_server;
    Mode m_mode;
    quint16 m_port = 0;
    int m_loop = 0;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QHash<QTcpSocket *, qint64> m_hugeLeft;
};

// Every message the program prints while the tests run.
QStringList messages;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages.append(QString::fromLatin1(context.category ? context.category : "") + u": " + text);
    if (previousHandler)
        previousHandler(type, context, text);
}

// The messages that could have come from the counter. The page view prints lines of its
// own (its start-up report and its page's console among them); only the rest, where they are
// about the network, count here.
QString counterMessages()
{
    static const QRegularExpression topic(
        u"network|reply|counter|socket|http|redirect|proxy|cookie|qiodevice"_s,
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &line : std::as_const(messages))
        if (!line.startsWith(u"js: ") && !line.startsWith(u"qt.webengine") &&
            (line.startsWith(u"qt.network") || line.contains(topic)))
            found.append(line);
    return found.join(u'\n');
}

QStringList shownDialogs()
{
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w) && w->isVisible())
            shown.append(QString::fromLatin1(w->metaObject()->className()) + u' ' +
                         w->windowTitle());
    return shown;
}

// The exchanges a counter has under way: each is a reply of the manager it makes on first use.
int exchangesUnderWay(const QObject *counter)
{
    const auto replies = counter->findChildren<QNetworkReply *>();
    return int(std::count_if(replies.cbegin(), replies.cend(),
                             [](const QNetworkReply *reply) { return !reply->isFinished(); }));
}

// A field of /proc/self/status in KiB, or -1.
qint64 statusKiB(const QByteArray &field)
{
    const QByteArray key = field + ':';
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts a new peak of the resident size; false where the system does not allow it.
bool resetPeakResidentSize()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

Q_DECLARE_METATYPE(TestServer::Mode)

class UsageCounterTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exchange_data();
    void exchange();
    void everyCallSendsAndNothingIsKept();
    void unusableAddressesAreIgnored_data();
    void unusableAddressesAreIgnored();
    void destroyedInFlight_data();
    void destroyedInFlight();
    void hugeAnswerKeepsMemoryBounded();
    void stalledExchangesAreGivenUp();
    void windowReportsOncePerCreation();
};

void UsageCounterTest::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordMessage);
    // The counter tests talk to the local server directly, whatever proxy the system sets.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void UsageCounterTest::init()
{
    messages.clear();
}

void UsageCounterTest::cleanup()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void UsageCounterTest::exchange_data()
{
    QTest::addColumn<TestServer::Mode>("mode");
    QTest::addColumn<QList<QByteArray>>("expected"); // request lines the server must see

    const QByteArray counter = getLine(CounterTarget);
    QTest::newRow("200 with a small body") << TestServer::Answer << QList{counter};
    QTest::newRow("500") << TestServer::Fail << QList{counter};
    QTest::newRow("302 to another path")
        << TestServer::Redirect << QList{counter, getLine("/landing")};
    QTest::newRow("302 without end")
        << TestServer::RedirectLoop
        << QList{counter, getLine("/loop/1"), getLine("/loop/2"), getLine("/loop/3")};
    QTest::newRow("never answered") << TestServer::Hang << QList{counter};
    QTest::newRow("50 MB body") << TestServer::Huge << QList{counter};
    QTest::newRow("connection refused") << TestServer::Refused << QList<QByteArray>{};
}

// Catches a request that is mis-encoded, sent twice or not at all, redirects followed without
// bound, a call that waits for the exchange, and any dialog or message the service's
// behaviour could cause.
void UsageCounterTest::exchange()
{
    QFETCH(TestServer::Mode, mode);
    QFETCH(QList<QByteArray>, expected);

    TestServer server(mode);
    QVERIFY(server.isReady());
    auto counter = std::make_unique<links::TUsageCounter>();

    // The call hands the request on and returns: it has not run the event loop (what was
    // posted before it has not been delivered), nor waited for the exchange to end.
    bool loopRan = false;
    QTimer::singleShot(0, this, [&] { loopRan = true; });
    counter->navigate(server.counterUrl());
    QVERIFY2(!loopRan, "navigate ran the event loop");
    QCOMPARE(exchangesUnderWay(counter.get()), 1);

    if (!expected.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(server.requestLines.size(), expected.size(), 5000);
    // Every exchange but the unanswered one comes to its end by itself, and no redirect is
    // followed after it; the unanswered one ends with the counter. Its connections close
    // then, and nothing more can come.
    if (mode != TestServer::Hang)
        QTRY_COMPARE_WITH_TIMEOUT(exchangesUnderWay(counter.get()), 0, 10000);
    counter.reset();
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient, server.connections, 5000);
    QCOMPARE(server.requestLines, expected);

    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
    QCOMPARE(shownDialogs(), QStringList());
}

// Catches a second start going unreported, a cookie the service set coming back to it, an
// answer served from a cache instead of the service, and an anonymous user agent.
void UsageCounterTest::everyCallSendsAndNothingIsKept()
{
    TestServer server(TestServer::Answer);
    QVERIFY(server.isReady());
    links::TUsageCounter counter;

    counter.navigate(server.counterUrl());
    // The answer, cookie and all, has reached the counter when its exchange is over.
    QTRY_COMPARE_WITH_TIMEOUT(server.answered, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(exchangesUnderWay(&counter), 0, 5000);
    counter.navigate(server.counterUrl());
    QTRY_COMPARE_WITH_TIMEOUT(server.answered, 2, 5000);

    QCOMPARE(server.requestLines, QList({getLine(CounterTarget), getLine(CounterTarget)}));
    QVERIFY2(!server.heads.at(1).contains("cookie:"), server.heads.at(1).constData());
    // The program's own name and the version the build carries, nothing about the machine.
    const QByteArray agent = "user-agent: lumora/" LUMORA_VERSION;
    QVERIFY2(server.heads.at(0).contains(QByteArray(agent + "\r\n")) ||
                 server.heads.at(0).endsWith(agent),
             server.heads.at(0).constData());
    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
}

void UsageCounterTest::unusableAddressesAreIgnored_data()
{
    QTest::addColumn<QString>("address"); // %1 is the local server's host and port

    // The network stack would act on these: it reads the file, decodes the data.
    const QString file = QStringLiteral(LUMORA_TEST_DATA "/clicks.htm");
    QTest::newRow("local file") << QUrl::fromLocalFile(file).toString();
    QTest::newRow("local file with its host") << u"file://localhost"_s + file;
    QTest::newRow("inline data") << u"data:text/plain,count"_s;
    // And these it would refuse by itself.
    QTest::newRow("empty") << QString();
    QTest::newRow("relative") << u"count/softcount/"_s;
    QTest::newRow("no host") << u"http:///count/softcount/"_s;
    QTest::newRow("other scheme") << u"gopher://%1/count/softcount/"_s;
}

// Catches an address the counter cannot send going to the network stack, which would read a
// local file for it, and producing a message, a crash or a connection.
void UsageCounterTest::unusableAddressesAreIgnored()
{
    QFETCH(QString, address);
    TestServer server(TestServer::Answer);
    QVERIFY(server.isReady());
    {
        links::TUsageCounter counter;
        counter.navigate(QUrl(address.contains(u"%1") ? address.arg(server.authority()) : address));
        // The counter asks the network for anything through a manager it makes on first use:
        // without one, nothing was asked and nothing can come of it later.
        QCOMPARE(counter.findChildren<QNetworkAccessManager *>().size(), 0);
    }
    QCOMPARE(server.connections, 0);
    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
    QCOMPARE(shownDialogs(), QStringList());
}

void UsageCounterTest::destroyedInFlight_data()
{
    QTest::addColumn<TestServer::Mode>("mode");
    QTest::newRow("waiting for an answer") << TestServer::Hang;
    QTest::newRow("inside a 50 MB body") << TestServer::Huge;
}

// Catches a close held up by a request under way, a connection left open after the counter
// is gone, and a late signal reaching the destroyed counter.
void UsageCounterTest::destroyedInFlight()
{
    QFETCH(TestServer::Mode, mode);
    TestServer server(mode);
    QVERIFY(server.isReady());
    auto counter = std::make_unique<links::TUsageCounter>();

    bool destroyed = false;
    bool loopRan = false;
    bool loopRanInside = true;
    int closedBefore = -1;
    const auto destroy = [&] {
        closedBefore = server.closedByClient;
        QTimer::singleShot(0, this, [&] { loopRan = true; });
        counter.reset();
        // Had the destruction waited for the exchange by running the event loop, what was
        // posted just before it would have been delivered by now.
        loopRanInside = loopRan;
        destroyed = true;
    };
    // Inside the body, the counter goes while the server is still writing: it has had no
    // chance to read much, let alone to give up by itself.
    if (mode == TestServer::Huge)
        server.onBodyStarted = destroy;
    counter->navigate(server.counterUrl());
    if (mode != TestServer::Huge) {
        QTRY_COMPARE_WITH_TIMEOUT(server.requestLines.size(), 1, 5000);
        destroy();
    }
    QTRY_VERIFY_WITH_TIMEOUT(destroyed, 5000);
    server.onBodyStarted = nullptr;
    QCOMPARE(closedBefore, 0);
    QVERIFY2(!loopRanInside, "the destruction waited for the exchange");

    QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient, 1, 2000);
    QVERIFY(deliverPosted()); // whatever was still queued for the counter has run now
    QCOMPARE(server.requestLines.size(), 1);
    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
    QCOMPARE(shownDialogs(), QStringList());
}

// Catches an answer that is kept in memory or downloaded to the end.
void UsageCounterTest::hugeAnswerKeepsMemoryBounded()
{
    TestServer server(TestServer::Huge);
    QVERIFY(server.isReady());
    links::TUsageCounter counter;

    // The peak is what matters; where it cannot be reset, samples of the current size stand in.
    const bool peakReset = resetPeakResidentSize();
    const qint64 before = statusKiB("VmRSS");
    // The resident size comes from /proc, which only Linux has; elsewhere the bytes sent
    // below still show that the answer was given up.
#ifdef Q_OS_LINUX
    QVERIFY(before > 0);
#endif
    qint64 sampled = before;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] { sampled = std::max(sampled, statusKiB("VmRSS")); });
    sampler.start(5);

    counter.navigate(server.counterUrl());
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient, 1, 10000);
    sampler.stop();
    const qint64 peak = std::max(sampled, peakReset ? statusKiB("VmHWM") : 0);

    QVERIFY2(server.bodyBytesWritten < TestServer::HugeBytes,
             qUtf8Printable(u"%1 bytes sent"_s.arg(server.bodyBytesWritten)));
#ifdef Q_OS_LINUX
    QVERIFY2(peak - before < 20 * 1024,
             qUtf8Printable(u"resident size grew by %1 KiB"_s.arg(peak - before)));
#else
    Q_UNUSED(peak);
#endif
    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
}

// Catches a request left open for ever, by silence or by an answer that never ends, and a
// limit so short that a slow but working service is given up.
void UsageCounterTest::stalledExchangesAreGivenUp()
{
    TestServer silent(TestServer::Hang);
    TestServer trickling(TestServer::Trickle);
    TestServer slow(TestServer::Slow);
    QVERIFY(silent.isReady() && trickling.isReady() && slow.isReady());
    links::TUsageCounter counter;

    counter.navigate(silent.counterUrl());
    counter.navigate(trickling.counterUrl());
    counter.navigate(slow.counterUrl());

    QTRY_VERIFY_WITH_TIMEOUT(silent.closedByClient == 1 && trickling.closedByClient == 1, 25000);
    QCOMPARE(slow.answered, 1);
    QCOMPARE(silent.requestLines.size() + trickling.requestLines.size() + slow.requestLines.size(),
             3);
    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
    QCOMPARE(shownDialogs(), QStringList());
}

// Catches the window reporting a start more than once, not at all (also when no page ever
// loads), somewhere else, or before its start page has loaded. The local server stands in as
// the network's proxy, so the request arrives in the form it would take on the way to the
// real service.
void UsageCounterTest::windowReportsOncePerCreation()
{
    TestServer proxy(TestServer::Answer);
    QVERIFY(proxy.isReady());
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));

    const QByteArray expected =
        getLine("http://" + links::CounterUrl().authority().toUtf8() + CounterTarget);
    const auto counted = [&] {
        return std::count(proxy.requestLines.cbegin(), proxy.requestLines.cend(), expected);
    };
    // What happened, in order: the shown window's page loaded, a report reached the service.
    QStringList events;
    proxy.onRequest = [&](const QByteArray &line) {
        if (line == expected)
            events.append(u"report"_s);
    };

    // The shown window reports once its start page has loaded, which it does once the
    // window is on the screen. Beside it, a window whose page never loads (here: never
    // shown, as when the page view cannot start) reports its start all the same, later.
    auto shown = std::make_unique<TForm1>();
    auto pageless = std::make_unique<TForm1>();
    connect(shown->WebBrowser1, &TWebBrowser::loadFinished, this,
            [&] { events.append(u"load"_s); });
    shown->show();
    QTRY_COMPARE_WITH_TIMEOUT(counted(), 1, 30000);
    QCOMPARE(events, QStringList({u"load"_s, u"report"_s}));

    // Each window's wait for a page that never loads runs out; after it, a window sends no
    // report of its start, and once its exchanges are over every report it sent has arrived.
    // The shown window's wait, which found its start reported, must have added none.
    for (TForm1 *form : {shown.get(), pageless.get()}) {
        const auto *wait = form->webcount->findChild<QTimer *>(u"reportWithoutPage"_s);
        QVERIFY(wait);
        QTRY_VERIFY_WITH_TIMEOUT(!wait->isActive(), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        exchangesUnderWay(shown->webcount) + exchangesUnderWay(pageless->webcount), 0, 10000);
    QCOMPARE(events, QStringList({u"load"_s, u"report"_s, u"report"_s}));
    QCOMPARE(counted(), 2);
    QVERIFY2(pageless->webcount->findChild<QNetworkAccessManager *>(),
             "the report came from the shown window, not the pageless one");
    pageless.reset();
    shown.reset();

    // A window made afterwards reports its own start.
    auto again = std::make_unique<TForm1>();
    again->show();
    QTRY_COMPARE_WITH_TIMEOUT(counted(), 3, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(exchangesUnderWay(again->webcount), 0, 10000);
    again.reset();
    proxy.onRequest = nullptr;

    QVERIFY2(counterMessages().isEmpty(), qUtf8Printable(counterMessages()));
    QCOMPARE(shownDialogs(), QStringList());
    // Requests for anything else (the page view may send its own) are none of the counter's.
    if (const qsizetype others = proxy.requestLines.size() - counted(); others > 0)
        qInfo("%lld other request(s) went through the proxy", static_cast<long long>(others));
}

int main(int argc, char *argv[])
{
    app::TApplication application(argc, argv);
    UsageCounterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "usagecounter_test.moc"
