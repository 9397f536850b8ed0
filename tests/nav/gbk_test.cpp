#include "gbk.h"
#include "gbkencoder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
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

// How Windows reads code page 936, row by row: the first 16 hex digits of the SHA-256 of
// the UTF-16LE text of every code of the row, each read on its own and one after the other.
// Row 0 is the 256 single bytes; the row of a lead byte is that byte with each of the 256
// bytes after it (32,256 codes in all). Taken under Wine from MultiByteToWideChar(936) for
// each single byte and each pair of a lead and a trail byte, with the rules of gbk.h for
// the rest (a lead byte alone is U+FFFD, a byte that cannot trail is read again on its
// own), and 0xFF as U+F8F5, Windows' own character there, which Wine's table lacks.
const char *const windowsRows[] = {
    "d34c2846a3398a88", "ba0196568fb021e4", "ed093866ceeb94b8", "3d9e6ee0faae590e",
    "062b3502225dae04", "787f114752f8a779", "d73b098da6cd9e6a", "d9303bb4d316bc83",
    "ead3a9294eaa1ac6", "70a810ae7e8b300a", "22c228dbe98a1d40", "00d23721337e9ece",
    "be13c1359c8199a6", "0890a614c0d50425", "5f2037fb12d26628", "76a879aaed7d92fd",
    "044297ab35756690", "e719b5506af8c2bc", "d3e662c4a07ee2c9", "6c4b395c3883a14f",
    "dc87e4fe53d62557", "94662968cb74fc59", "96c33f94b7e53952", "5ce1bb9b70dd0983",
    "6c7ba4c575bb78dc", "7c54e9960fff069c", "95301da413998e10", "4799c7eefb8c813c",
    "048ecbb4a16efbd4", "d3c5015982771de6", "e71785ff64fc895e", "c20571fec9b39f16",
    "0990d1ccce7ea0c7", "706bd2de0cbe965e", "e5ed1630f8d73d5e", "08642ce0f9e90def",
    "8618940328506dcf", "56457ec6e7742ccd", "23b99fdb0d7d41a1", "c6b9e1e90ca800a0",
    "77638fa2e9e185a1", "6ab671894d652674", "b488253c1f17f6b5", "1c950546680436eb",
    "f01375cdf9bf0cd7", "a274a56b9f600df9", "f1c773bc5cf621eb", "8ebc4decb9432223",
    "c585616f4355e13c", "ccf216676cb5480c", "222c22c8dd45b34e", "739dfd8e0b66aade",
    "08bcc104a5da2633", "643f6a3889b6e46b", "7f52233b773e3f88", "d109b59735d46022",
    "45f611f2071b3578", "524eb00cc0c00f46", "1fde43fccd2228d8", "c7bd9dab353f3e6c",
    "9ce16c96b4c4f43b", "4460d752eea66225", "d37e4076d426c586", "c6dc8d79f2f8b8b6",
    "12f998357c6bde17", "695a02fc47badd4e", "0f3464b78bf99b65", "8acfe37ed13be0e0",
    "879ea0bc65899b93", "a3f2eb3a36eba8a3", "4439da9388e25241", "6455255d4316bfb0",
    "fe4a48d26fe2918a", "b6f2bbd08c1b67ce", "0d4fbc76eea95ea4", "75628869b85b499c",
    "a01dc58c7d69a0a6", "8de2c5bd1f2608d6", "324bdf1b26610054", "e77d2b553959ffa5",
    "7f3096c85f2f1312", "d5f19cc9cbed7bc6", "10028fd27769ad17", "93b7df7ed79c31da",
    "4dd29fe434b9eb30", "df66eadc700c20cd", "6450388eeb683e27", "dd7d4e28a60af4d3",
    "c815d9c0dde610ac", "87ddf08550a6c840", "00364e28bbeb43e2", "4511536086aaf713",
    "69ac0e8460c7adcd", "066a6ce02fd139e6", "db5587af0e3d9f3d", "e2dfbd6a81c8840c",
    "69f80167a9871a6d", "5f28be02fea8d991", "b0f50756ecd802e4", "0532530eb187798b",
    "c82c4c191f519e5e", "8a4a30775825b0fa", "9584c3bd7400e77b", "a7fdd984baee57ac",
    "90d6c79301b2589e", "93e6f5b75bc8bb83", "496b771b7f09f710", "35b38e0f6eb6aaff",
    "2202d67879c11ecf", "0a3f103aca309203", "75c84adb0b995da7", "8eee5141e3ec55ed",
    "ea6daa85a72dedc7", "40f689f2bca56d96", "4b1c8f843fb2f5a7", "3b311bc83e49e077",
    "ecbf215737bf2675", "fdc002760f541e14", "5786c4a445f586e9", "7f74faddc53e2f66",
    "23f68f9a10fbaed6", "591abc020802e39c", "5cec37486ea752c0", "463a5ba0693eef67",
    "510ce5b139f3f361", "d545af741f4b901e", "c1dbdc20b0edc86e",
};

} // namespace

class GbkTest : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void everyCode();
    void encode_data();
    void encode();
    void damagedFourMegabyteLine();
};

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

// Catches this system's converter reading any code of the code page differently from
// Windows (the C library's table drifting, the private use blocks laid down here wrong), and
// any character not written back as the bytes it was read from.
void GbkTest::everyCode()
{
    QCOMPARE(std::size(windowsRows), size_t(1 + 0xFE - 0x80));
    int characters = 0;
    for (int row = 0; row < int(std::size(windowsRows)); ++row) {
        QByteArray texts;
        for (int second = 0; second <= 0xFF; ++second) {
            QByteArray bytes;
            if (row > 0)
                bytes += char(0x80 + row);
            bytes += char(second);
            const QString got = decoded(bytes);
            texts.append(reinterpret_cast<const char *>(got.utf16()), got.size() * 2);
            if (got.size() != 1 || got == u"\uFFFD"_s)
                continue;
            ++characters;
            bool ok = false;
            QCOMPARE(nav::encodeGbk(got, &ok).toHex(), bytes.toHex());
            QVERIFY(ok);
        }
        const QByteArray digest =
            QCryptographicHash::hash(texts, QCryptographicHash::Sha256).toHex().left(16);
        QVERIFY2(digest == windowsRows[row],
                 qPrintable(u"row %1: %2, Windows %3"_s.arg(
                     row ? QString::number(0x80 + row, 16) : u"of single bytes"_s,
                     QString::fromLatin1(digest), QString::fromLatin1(windowsRows[row]))));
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
    QTest::newRow("lone high surrogate")
        << (u"a"_s + QChar(0xD800) + u"b"_s) << QByteArray("a?b") << false;
    QTest::newRow("lone high surrogate at the end")
        << (u"a"_s + QChar(0xD800)) << QByteArray("a?") << false;
    QTest::newRow("lone low surrogate first")
        << (QChar(0xDC00) + u"a"_s) << QByteArray("?a") << false;
    QTest::newRow("two high surrogates, then a pair")
        << (u"a"_s + QChar(0xD800) + QChar(0xD83D) + QChar(0xDE00)) << QByteArray("a??") << false;
    QTest::newRow("replacement character") << u"a\uFFFD"_s << QByteArray("a?") << false;
    QTest::newRow("NUL") << QString(QChar(0)) << QByteArray(1, 0) << true;
    QTest::newRow("private use past the code page") << u"\uE865"_s << QByteArray("?") << false;
    QTest::newRow("empty") << QString() << QByteArray() << true;
}

// Catches a template written in anything but code page 936, private use characters lost
// where the converter has none, and characters GBK cannot hold not reported or not each
// one '?' (a surrogate at the end of the text left out, as a converter that waits for its
// partner would).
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
