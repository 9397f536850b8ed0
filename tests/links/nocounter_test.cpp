#include "urls.h"
#include "usagecounter.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace Qt::StringLiterals;

// The addresses and the counter as a distributor builds them with an empty counter host.
class NoCounterTest : public QObject
{
    Q_OBJECT
private slots:
    void noCounterAddress();
    void counterSetsUpNothing();
};

// Catches an empty host turned into a request to some default or to "http:///...", and
// the other addresses lost along with the counter's.
void NoCounterTest::noCounterAddress()
{
    QVERIFY(links::CounterUrl().isEmpty());
    QCOMPARE(links::HomePageUrl().host(), u"www.example.com"_s);
    QCOMPARE(links::ForumBoardUrl().host(), u"www.example.com"_s);
}

// Catches a counter that opens network access (and with it proxy and DNS look-ups) for a
// start that is not to be reported.
void NoCounterTest::counterSetsUpNothing()
{
    links::TUsageCounter counter;
    counter.navigate(links::CounterUrl());
    QCOMPARE(counter.findChildren<QNetworkAccessManager *>().size(), 0);
}

QTEST_GUILESS_MAIN(NoCounterTest)
#include "nocounter_test.moc"
