/*
 * Checks, row by row, what nav::decideTreeClick makes of a tree caption. Each row holds a caption
 * with the outcome, page and address expected for it, and Qt Test calls decide() once per row, so
 * a new case needs only a new row. The rows share no state and don't depend on their order.
 */
#include "actions.h"

#include <QTest>

using namespace Qt::StringLiterals;
using nav::Address;
using nav::Outcome;

class ActionsTest : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
};

void ActionsTest::decide_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("page");
    QTest::addColumn<Address>("address");

    // Fills the address column where no address is opened; decide() skips it there, so HomePage is
    // not an expectation.
    const Address none = Address::HomePage;
    QTest::newRow("guide") << u"2016报考指南"_s << Outcome::ShowPage << u"报考指南.htm"_s << none;
    QTest::newRow("course selection")
        << u"辅导课程和资料精选"_s << Outcome::ShowPage << u"课程资料.htm"_s << none;
    QTest::newRow("consultation") << u"在线咨询"_s << Outcome::OpenAddress << QString()
                                  << Address::Consultation;
    QTest::newRow("contact") << u"联系我们"_s << Outcome::ShowPage << u"联系我们.htm"_s << none;
    QTest::newRow("exit") << u"退出"_s << Outcome::Close << QString() << none;
    // From here on no caption equals a built-in one exactly, so each expects LookUp: "退出" closes,
    // but with one space after it, it is looked up.
    QTest::newRow("built-in with a space added")
        << u"退出 "_s << Outcome::LookUp << QString() << none;
    QTest::newRow("built-in with a leading space")
        << u" 联系我们"_s << Outcome::LookUp << QString() << none;
    QTest::newRow("another year") << u"2017报考指南"_s << Outcome::LookUp << QString() << none;
    QTest::newRow("part of a built-in") << u"报考指南"_s << Outcome::LookUp << QString() << none;
    QTest::newRow("group caption") << u"考试题库"_s << Outcome::LookUp << QString() << none;
    QTest::newRow("subject caption")
        << u"《综合素质（小学）》考试题库"_s << Outcome::LookUp << QString() << none;
    QTest::newRow("case of Latin letters counts")
        << u"vip会员服务"_s << Outcome::LookUp << QString() << none;
    QTest::newRow("empty") << QString() << Outcome::LookUp << QString() << none;
}

// Catches a wrong outcome, a loose comparison (trimming, partial or case-blind matching),
// or a built-in caption sent to the link map.
void ActionsTest::decide()
{
    QFETCH(QString, caption);
    QFETCH(Outcome, outcome);
    QFETCH(QString, page);
    QFETCH(Address, address);

    const nav::Action action = nav::decideTreeClick(caption);
    QCOMPARE(action.outcome, outcome);
    // Compared for every outcome, so anything but ShowPage must leave the page empty.
    QCOMPARE(action.page, page);
    if (outcome == Outcome::OpenAddress)
        QCOMPARE(action.address, address);
}

// No GUI application is created, as only strings and enum values are compared.
QTEST_GUILESS_MAIN(ActionsTest)
#include "actions_test.moc"
