#include "openexternal.h"
#include "urls.h"

#include <QTest>

using namespace Qt::StringLiterals;

class UrlsTest : public QObject
{
    Q_OBJECT
private slots:
    void builtInAddresses_data();
    void builtInAddresses();
    void counterQueryOnTheWire();
    void externalUrl_data();
    void externalUrl();
};

void UrlsTest::builtInAddresses_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");

    // The home page, forum and textbook thread are on the product site; the counter is a
    // service of its own. Both hosts are the ones this build was configured with.
    const QString site = QStringLiteral(LUMORA_SITE_HOST);
    const QString counter = QStringLiteral(LUMORA_COUNTER_HOST);
    QTest::newRow("home") << links::HomePageUrl() << site << u"/"_s << QString();
    QTest::newRow("forum") << links::ForumBoardUrl() << site << u"/forum.php"_s
                           << u"mod=forumdisplay&fid=66"_s;
    QTest::newRow("textbooks") << links::TextbookOrderUrl() << site << u"/forum.php"_s
                               << u"mod=viewthread&tid=2390"_s;
    QTest::newRow("counter") << links::CounterUrl() << counter << u"/count/softcount/"_s
                             << u"教师资格"_s;
}

// Catches a changed scheme, path or query, or an address on another host than the one the
// build settings give it.
void UrlsTest::builtInAddresses()
{
    QFETCH(QUrl, url);
    QFETCH(QString, authority);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"http"_s);
    QVERIFY(!url.host().isEmpty());
    QCOMPARE(url.authority(), authority);
    QCOMPARE(url.path(), path);
    QCOMPARE(url.query(QUrl::FullyDecoded), query);
}

// Catches the counter query sent raw, with a key, or encoded other than as UTF-8.
void UrlsTest::counterQueryOnTheWire()
{
    const QUrl url = links::counterUrlOn(u"127.0.0.1:8080"_s);
    QCOMPARE(
        url.toEncoded(),
        QByteArray("http://127.0.0.1:8080/count/softcount/?%E6%95%99%E5%B8%88%E8%B5%84%E6%A0%BC"));
    const QUrl consult = links::ConsultationUrl();
    QCOMPARE(consult.scheme(), u"http"_s);
    QVERIFY(consult.host() != links::HomePageUrl().host());
    QVERIFY(consult.path().size() > 1);
}

void UrlsTest::externalUrl_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("web address as written")
        << u"http://www.example.com/forum.php?mod=viewthread&tid=7"_s
        << QByteArray("http://www.example.com/forum.php?mod=viewthread&tid=7");
    QTest::newRow("encoded parts kept") << u"http://a.example/x%20y?q=%E6%95%99+1"_s
                                        << QByteArray("http://a.example/x%20y?q=%E6%95%99+1");
    QTest::newRow("blanks around dropped")
        << u"  https://a.example/  "_s << QByteArray("https://a.example/");
    QTest::newRow("mail address") << u"mailto:help@example.com"_s
                                  << QByteArray("mailto:help@example.com");
    QTest::newRow("absolute path")
        << u"/srv/课程/讲义.pdf"_s << QUrl::fromLocalFile(u"/srv/课程/讲义.pdf"_s).toEncoded();
    QTest::newRow("relative path from the program folder")
        << u"docs/讲义.pdf"_s << QUrl::fromLocalFile(u"/opt/lumora/docs/讲义.pdf"_s).toEncoded();
    QTest::newRow("relative path written on Windows")
        << u"资料\\讲义.pdf"_s << QUrl::fromLocalFile(u"/opt/lumora/资料/讲义.pdf"_s).toEncoded();
    QTest::newRow("relative path written on Windows, climbing")
        << u"..\\other\\a.pdf"_s << QUrl::fromLocalFile(u"/opt/other/a.pdf"_s).toEncoded();
    QTest::newRow("relative path cannot climb unseen")
        << u"../other/a.pdf"_s << QUrl::fromLocalFile(u"/opt/other/a.pdf"_s).toEncoded();
    QTest::newRow("www. without scheme")
        << u"www.example.com/vip/"_s << QByteArray("http://www.example.com/vip/");
    QTest::newRow("ftp. without scheme")
        << u"ftp.example.com/x"_s << QByteArray("ftp://ftp.example.com/x");
    QTest::newRow("WWW. in capitals")
        << u"  WWW.Example.COM/VIP/ "_s << QByteArray("http://www.example.com/VIP/");
    QTest::newRow("www. with a port")
        << u"www.example.com:8080/a?b=1"_s << QByteArray("http://www.example.com:8080/a?b=1");
    QTest::newRow("www without dot is a path")
        << u"wwwroot/a.htm"_s << QUrl::fromLocalFile(u"/opt/lumora/wwwroot/a.htm"_s).toEncoded();
    QTest::newRow("www. inside a path is a path")
        << u"docs/www.example.com/a.htm"_s
        << QUrl::fromLocalFile(u"/opt/lumora/docs/www.example.com/a.htm"_s).toEncoded();
    QTest::newRow("empty") << QString() << QByteArray();
}

// Catches addresses re-encoded on the way, relative paths taken from the working directory,
// paths mistaken for addresses, and "www." targets taken for files in the program folder.
void UrlsTest::externalUrl()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, expected);
    QCOMPARE(links::externalUrlFor(target, u"/opt/lumora/"_s).toEncoded(), expected);
}

QTEST_GUILESS_MAIN(UrlsTest)
#include "urls_test.moc"
