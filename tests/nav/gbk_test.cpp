#include "gbk.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString decoded(QByteArrayView bytes)
{
    nav::GbkDecoder decoder;
    QString text;
    decoder.decodeInto(bytes, text);
    return text;
}

} // namespace

class GbkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void decode_data();
    void decode();
    void everyCode();
    void encode_data();
    void encode();
    void damagedFourMegabyteLine();
};

// Every test runs through each converter this machine has.
void GbkTest::initTestCase_data()
{
    QTest::addColumn<int>("converter");
    for (const nav::GbkConverter converter : nav::availableGbkConverters())
        QTest::newRow(qUtf8Printable(nav::gbkConverterName(converter))) << int(converter);
}

void GbkTest::init()
{
    QFETCH_GLOBAL(int, converter);
    nav::useGbkConverter(nav::GbkConverter(converter));
}

void GbkTest::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Code points as Windows' code page 936 has them, spelt out here.
    QTest::newRow("ASCII and Chinese") << QByteArray("a\xd6\xd0\xce\xc4") << u"a中文"_s;
    QTest::newRow("full-width brackets and book-title marks")
        << QByteArray("\xa1\xb6\xa3\xa8\xa3\xa9\xa1\xb7") << u"《（）》"_s;
    QTest::newRow("GBK extension, trail bytes 0x40 and 0x80")
        << QByteArray("\x81\x40\x81\x80") << u"丂亐"_s;
    QTest::newRow("euro sign at 0x80") << QByteArray("1\x80") << u"1€"_s;
    QTest::newRow("0xFF") << QByteArray("\xff") << u"\uF8F5"_s;
    QTest::newRow("user-defined areas")
        << QByteArray("\xaa\xa1\xaf\xfe\xf8\xa1\xfe\xfe\xa1\x40\xa7\x7e\xa7\x80\xa7\xa0")
        << u"\uE000\uE233\uE234\uE4C5\uE4C6\uE744\uE745\uE765"_s;
    QTest::newRow("cells left empty in the symbol rows, D7 and FE")
        << QByteArray("\xa2\xab\xa9\xfe\xd7\xfa\xfe\x50\xfe\x80\xfe\xa0")
        << u"\uE766\uE80F\uE810\uE815\uE844\uE864"_s;
    QTest::newRow("next to a cell left empty")
        << QByteArray("\xa2\xaa\xa2\xb1\xa2\xfc\xfe\x4f\xfe\xa1")
        << u"\u2179\u2488\u216B\uFA29\uE468"_s;
    QTest::newRow("lead byte before a byte below 0x40")
        << QByteArray("\x81\x30\xd6\x0a") << u"\uFFFD0\uFFFD\n"_s;
    QTest::newRow("lead byte before 0x7F and 0xFF")
        << QByteArray("\x81\x7f\x81\xff") << u"\uFFFD\x7f\uFFFD\uF8F5"_s;
    QTest::newRow("lead byte at the end") << QByteArray("a\xd6") << u"a\uFFFD"_s;
    QTest::newRow("trail byte value read as a lead byte")
        << QByteArray("\xd6\xd6\xd0") << u"种\uFFFD"_s;
    QTest::newRow("four-byte GB18030 sequence is not code page 936")
        << QByteArray("\x81\x30\x81\x30") << u"\uFFFD0\uFFFD0"_s;
    QTest::newRow("NUL kept") << QByteArray("a\0\xd6\xd0", 4) << u"a\0中"_s;
    QTest::newRow("empty") << QByteArray() << QString();
}

// Catches a converter's gaps showing (the C library's CP936 lacks the private use area and
// 0xFF), a bad byte taking a good one with it, and GB18030 taken for code page 936.
void GbkTest::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decoded(bytes), text);
}

// Catches any code of the code page read differently from ICU's table (which matches
// Windows'), or not written back as the bytes it was read from.
void GbkTest::everyCode()
{
    QStringDecoder icu("GBK", QStringDecoder::Flag::Stateless);
    if (!icu.isValid())
        QSKIP("no second converter here to compare with");
    int characters = 0;
    for (int lead = 0; lead <= 0xFF; ++lead) {
        for (int trail = -1; trail <= 0xFF; ++trail) {
            if (trail >= 0 && (lead < 0x81 || lead == 0xFF))
                continue;
            QByteArray bytes(1, char(lead));
            if (trail >= 0)
                bytes += char(trail);
            // ICU holds a lead byte at the end back for its partner: a line end completes it.
            const QString expected = QString(icu.decode(bytes + '\n')).chopped(1);
            icu.resetState();
            const QString got = decoded(bytes);
            QVERIFY2(got == expected, qUtf8Printable(u"%1: %2, ICU %3"_s.arg(
                                          QString::fromLatin1(bytes.toHex()),
                                          QString::number(got.front().unicode(), 16),
                                          QString::number(expected.front().unicode(), 16))));
            if (got.size() == 1 && got != u"\uFFFD"_s) {
                ++characters;
                bool ok = false;
                QCOMPARE(nav::encodeGbk(got, &ok).toHex(), bytes.toHex());
                QVERIFY(ok);
            }
        }
    }
    // The single bytes 0x00-0x80 and 0xFF, and the 126 x 190 pairs of lead and trail bytes.
    QCOMPARE(characters, 130 + 126 * 190);
}

void GbkTest::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");

    QTest::newRow("caption") << u"《综合素质（小学）》考试题库"_s
                             << QByteArray(
                                    "\xa1\xb6\xd7\xdb\xba\xcf\xcb\xd8\xd6\xca\xa3\xa8\xd0\xa1"
                                    "\xd1\xa7\xa3\xa9\xa1\xb7\xbf\xbc\xca\xd4\xcc\xe2\xbf\xe2")
                             << true;
    QTest::newRow("euro sign, private use, U+F8F5")
        << u"€\uE000\uE4C6\uE864\uF8F5"_s << QByteArray("\x80\xaa\xa1\xa1\x40\xfe\xa0\xff") << true;
    QTest::newRow("outside GBK") << u"aÿ😀b"_s << QByteArray("a??b") << false;
    QTest::newRow("lone surrogate")
        << (u"a"_s + QChar(0xD800) + u"b"_s) << QByteArray("a?b") << false;
    QTest::newRow("private use past the code page") << u"\uE865"_s << QByteArray("?") << false;
    QTest::newRow("empty") << QString() << QByteArray() << true;
}

// Catches a template written in anything but code page 936, private use characters lost
// where the converter has none, and characters GBK cannot hold not reported.
void GbkTest::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    bool written = !ok;
    QCOMPARE(nav::encodeGbk(text, &written).toHex(), bytes.toHex());
    QCOMPARE(written, ok);
}

// Catches a damaged line decoded piece by piece (a converter call for each bad byte) going
// wrong at the joins: 4 MB of random bytes, the largest map the program reads, as one
// line, against the same bytes decoded a character at a time.
void GbkTest::damagedFourMegabyteLine()
{
    QByteArray bytes(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(936);
    for (char &b : bytes) {
        b = char(random.bounded(256));
        if (b == '\n' || b == '\r')
            b = 'x';
    }
    QElapsedTimer timer;
    timer.start();
    const QString whole = decoded(bytes);
    qInfo("decoded %lld damaged bytes in one line in %lld ms", qint64(bytes.size()),
          timer.elapsed());

    QString pieces;
    nav::GbkDecoder decoder;
    QString one;
    for (qsizetype i = 0; i < 200000;) {
        const uchar b = uchar(bytes[i]);
        const uchar next = uchar(bytes[i + 1]);
        const qsizetype length =
            b >= 0x81 && b <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F ? 2 : 1;
        decoder.decodeInto(QByteArrayView(bytes).sliced(i, length), one);
        QCOMPARE(one.size(), 1);
        pieces += one;
        i += length;
    }
    QCOMPARE(QStringView(whole).first(pieces.size()), QStringView(pieces));
}

QTEST_GUILESS_MAIN(GbkTest)
#include "gbk_test.moc"
