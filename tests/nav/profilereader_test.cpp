#include "profilereader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Bytes of a literal that may hold NUL bytes, which the usual constructors stop at.
template <qsizetype N> QByteArray raw(const char (&bytes)[N])
{
    // N counts the NUL that ends the literal, so N - 1 drops only that one. Passing the length
    // keeps inner NULs: raw("a\0b") has N = 4 and gives 3 bytes.
    return QByteArray(bytes, N - 1);
}

// UTF-16 with its byte-order mark, put together by hand so the decoder under test is not
// also the one writing its input.
QByteArray utf16WithMark(QStringView text, bool bigEndian)
{
    QByteArray out;
    // Writes one 16-bit unit in the chosen byte order: 0x4E2D becomes 4E 2D in big-endian and 2D
    // 4E in little-endian.
    const auto put = [&](char16_t unit) {
        const char high = char(unit >> 8);
        const char low = char(unit & 0xFF);
        out.append(bigEndian ? high : low);
        out.append(bigEndian ? low : high);
    };
    // The mark takes the same path as the text, so it comes out as FF FE or FE FF and agrees with
    // the order of the units after it.
    put(0xFEFF);
    for (QChar c : text)
        put(c.unicode());
    return out;
}

// 《综合素质（小学）》考试题库 and an address under 题库/综合.htm, in GBK.
const char gbkCaption[] = "\xa1\xb6\xd7\xdb\xba\xcf\xcb\xd8\xd6\xca\xa3\xa8\xd0\xa1\xd1\xa7"
                          "\xa3\xa9\xa1\xb7\xbf\xbc\xca\xd4\xcc\xe2\xbf\xe2";
// A hex escape runs on as long as hex digits follow, so a byte may be followed directly by '/' or
// '.', but not by a letter from a to f.
const char gbkAddress[] = "http://www.example.com/\xcc\xe2\xbf\xe2/\xd7\xdb\xba\xcf.htm";

} // namespace

class ProfileReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void decode_data();
    void decode();
    void split_data();
    void split();
    void scanWork_data();
    void scanWork();
    void fiftyMegabyteFile();
};

void ProfileReaderTest::lookup_data()
{
    // Values are streamed into a row in the order of these columns. A null and an empty QString
    // compare equal, so a row expecting QString() accepts "not found" and "found but empty" alike.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    const QString caption = u"《综合素质（小学）》考试题库"_s;
    const QString address = u"http://www.example.com/题库/综合.htm"_s;

    // Blanks and quotes.
    QTest::newRow("blanks around key and value")
        << QByteArray("[kc]\n  key  =   http://a/   \n") << u"kc"_s << u"key"_s << u"http://a/"_s;
    QTest::newRow("tabs around key and value") << QByteArray("[kc]\n\tkey\t \t=\t http://a/\t\t\n")
                                               << u"kc"_s << u"key"_s << u"http://a/"_s;
    QTest::newRow("blanks inside key and value kept")
        << QByteArray("[kc]\nmy  key = a b\tc \n") << u"kc"_s << u"my  key"_s << u"a b\tc"_s;
    QTest::newRow("blanks around section name")
        << QByteArray(" \t[ \tkc\t ]\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("double quotes removed")
        << QByteArray("[kc]\nkey = \"http://a/\" \n") << u"kc"_s << u"key"_s << u"http://a/"_s;
    QTest::newRow("single quotes removed")
        << QByteArray("[kc]\nkey='http://a/'\n") << u"kc"_s << u"key"_s << u"http://a/"_s;
    // Blanks are trimmed before the quotes come off and not again afterwards, so quoting is how a
    // value keeps its outer blanks.
    QTest::newRow("blanks inside quotes kept")
        << QByteArray("[kc]\nkey=\"  a  \"\n") << u"kc"_s << u"key"_s << u"  a  "_s;
    QTest::newRow("only one pair of quotes removed")
        << QByteArray("[kc]\nkey=\"'a'\"\n") << u"kc"_s << u"key"_s << u"'a'"_s;
    QTest::newRow("empty quotes give empty")
        << QByteArray("[kc]\nkey=\"\"\n") << u"kc"_s << u"key"_s << QString();
    QTest::newRow("mismatched quotes kept")
        << QByteArray("[kc]\nkey=\"a'\n") << u"kc"_s << u"key"_s << u"\"a'"_s;
    QTest::newRow("opening quote only kept")
        << QByteArray("[kc]\nkey=\"http://a/\n") << u"kc"_s << u"key"_s << u"\"http://a/"_s;
    // After trimming, one character is left that is both first and last. A pair needs two
    // characters, so it stays.
    QTest::newRow("lone quote kept")
        << QByteArray("[kc]\nkey= ' \n") << u"kc"_s << u"key"_s << u"'"_s;
    QTest::newRow("quotes inside value kept")
        << QByteArray("[kc]\nkey=a\"b\"c\n") << u"kc"_s << u"key"_s << u"a\"b\"c"_s;

    // Splitting at '='.
    QTest::newRow("value holds '='") << QByteArray("[kc]\nkey = http://a/?x=1&y==2\n") << u"kc"_s
                                     << u"key"_s << u"http://a/?x=1&y==2"_s;
    QTest::newRow("semicolon inside value kept")
        << QByteArray("[kc]\nkey=a ; b\n") << u"kc"_s << u"key"_s << u"a ; b"_s;
    QTest::newRow("line without '=' is no entry")
        << QByteArray("[kc]\nkey\n") << u"kc"_s << u"key"_s << QString();
    // The wrong line starts with the wanted key but has no '=', so the search must go on to the
    // next line and not stop with an empty answer.
    QTest::newRow("line without '=' skipped")
        << QByteArray("[kc]\nkey http://wrong/\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("empty key names nothing")
        << QByteArray("[kc]\n=v\n") << u"kc"_s << QString() << QString();

    // Case of Latin letters.
    QTest::newRow("case of section")
        << QByteArray("[KC]\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("case of key") << QByteArray("[kc]\nViP=v\n") << u"Kc"_s << u"vIp"_s << u"v"_s;
    QTest::newRow("case of value kept")
        << QByteArray("[kc]\nkey=HTTP://A/B\n") << u"kc"_s << u"key"_s << u"HTTP://A/B"_s;

    // Line ends.
    QTest::newRow("LF") << QByteArray("[x]\nkey=no\n[kc]\nother=1\nkey=v\n") << u"kc"_s << u"key"_s
                        << u"v"_s;
    QTest::newRow("CRLF") << QByteArray("[x]\r\nkey=no\r\n[kc]\r\nother=1\r\nkey=v\r\n") << u"kc"_s
                          << u"key"_s << u"v"_s;
    QTest::newRow("CR only") << QByteArray("[x]\rkey=no\r[kc]\rother=1\rkey=v\r") << u"kc"_s
                             << u"key"_s << u"v"_s;
    // Here "\n\r" is two line ends, LF and then a lone CR, with an empty line between them, while
    // "\r\n" is one.
    QTest::newRow("mixed line ends") << QByteArray("[x]\r\nkey=no\r[kc]\n\r\nother=1\n\rkey=v\r\n")
                                     << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("last line without line end")
        << QByteArray("[kc]\nkey=v") << u"kc"_s << u"key"_s << u"v"_s;
    // The whole text is one section line. What follows the last ']' is dropped, so "key=v" never
    // becomes an entry.
    QTest::newRow("no line ends at all")
        << QByteArray("[kc] key=v") << u"kc"_s << u"key"_s << QString();

    // Comments, sections and order.
    QTest::newRow("comment lines skipped")
        << QByteArray("; [x]\n[kc]\n;key=old\n \t; key=older\nkey=new\n") << u"kc"_s << u"key"_s
        << u"new"_s;
    QTest::newRow("key before first section unreachable")
        << QByteArray("key=v\n[kc]\nother=1\n") << u"kc"_s << u"key"_s << QString();
    QTest::newRow("key in another section not taken")
        << QByteArray("[a]\nkey=1\n[kc]\nother=2\n[b]\nkey=3\n") << u"kc"_s << u"key"_s
        << QString();
    // Names must match whole: [kcx] is longer than the wanted name and [k] is shorter, so neither
    // a prefix nor an extension will do.
    QTest::newRow("missing section")
        << QByteArray("[kcx]\nkey=v\n[k]\nkey=w\n") << u"kc"_s << u"key"_s << QString();
    QTest::newRow("missing key") << QByteArray("[kc]\nkey1=v\nke=w\n") << u"kc"_s << u"key"_s
                                 << QString();
    QTest::newRow("empty value") << QByteArray("[kc]\nkey= \t\n") << u"kc"_s << u"key"_s
                                 << QString();
    QTest::newRow("first duplicate key wins")
        << QByteArray("[kc]\nkey=first\nKEY=second\n") << u"kc"_s << u"key"_s << u"first"_s;
    // An empty value still counts as found and ends the search; falling through to the second line
    // would return "second".
    QTest::newRow("empty first duplicate wins")
        << QByteArray("[kc]\nkey=\nkey=second\n") << u"kc"_s << u"key"_s << QString();
    // The first section whose name matches, whatever its case, is the only one searched. Merging
    // sections of the same name would return "v" here.
    QTest::newRow("later duplicate section not searched")
        << QByteArray("[kc]\na=1\n[x]\n[KC]\nkey=v\n") << u"kc"_s << u"key"_s << QString();
    // The last ']' on the line closes the name, so "[a]b]" names "a]b" and not "a".
    QTest::newRow("section name with inner ']'")
        << QByteArray("[a]b]\nkey=v\n") << u"a]b"_s << u"key"_s << u"v"_s;
    QTest::newRow("text after last ']' ignored")
        << QByteArray("[kc] ; note\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    // Without a closing bracket the line is neither a section nor an entry, so [kc] stays open and
    // still owns the key below.
    QTest::newRow("'[' without ']' is no section")
        << QByteArray("[kc]\n[other\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("empty section name")
        << QByteArray("[kc]\n[ ]\nkey=v\n") << QString() << u"key"_s << u"v"_s;
    QTest::newRow("empty file") << QByteArray() << u"kc"_s << u"key"_s << QString();

    // Encodings.
    QTest::newRow("GBK key and value")
        << QByteArray(QByteArray("[kc]\r\n") + gbkCaption + " = " + gbkAddress + "\r\n") << u"kc"_s
        << caption << address;
    // 0x5D is a valid GBK trail byte, so B0 5D is one character and the real last bracket is the
    // one after "kc". A search for the byte ']' alone would give a name ending in a stray lead
    // byte.
    QTest::newRow("GBK trail byte ']' after section name")
        << QByteArray("[kc]\xb0]\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("UTF-8 with mark")
        << QByteArray("\xef\xbb\xbf[kc]\n" + caption.toUtf8() + "=" + address.toUtf8() + "\n")
        << u"kc"_s << caption << address;
    QTest::newRow("UTF-16 LE with mark")
        << utf16WithMark(QString(u"[kc]\r\n"_s + caption + u"='"_s + address + u"'\r\n"_s), false)
        << u"kc"_s << caption << address;
    QTest::newRow("UTF-16 BE with mark")
        << utf16WithMark(QString(u"[kc]\r\n"_s + caption + u"="_s + address + u"\r\n"_s), true)
        << u"kc"_s << caption << address;
    // The extra byte makes half a UTF-16 unit after the last line end. It must not shift or spoil
    // the units before it.
    QTest::newRow("UTF-16 with odd last byte")
        << QByteArray(utf16WithMark(u"[kc]\nkey=v\n"_s, false) + 'x') << u"kc"_s << u"key"_s
        << u"v"_s;

    // Bad input before the wanted line.
    QTest::newRow("invalid GBK before wanted line")
        << QByteArray("[kc]\nbad=\x81\n\xff\n\x80\x30\x81\r\n\xfe\rkey=v\n") << u"kc"_s << u"key"_s
        << u"v"_s;
    // If 0x81 took the LF as its trail byte, "[kc]" would no longer start a line and the whole
    // section would be lost.
    QTest::newRow("invalid GBK lead byte before section line")
        << QByteArray("x=\x81\n[kc]\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("GBK lead byte at the very end")
        << QByteArray("[kc]\nkey=v\x81") << u"kc"_s << u"key"_s << u"v\uFFFD"_s;
    // A NUL inside a key is part of it, so "k\0ey" must not match "key" and return "no".
    QTest::newRow("NUL bytes before wanted line")
        << raw("\0[x]\0\n[kc]\n\0\0=\0\nk\0ey=no\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("bad lead byte ends the line before the key")
        << QByteArray("[kc]\nbad=x\x81\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("bad lead byte before CRLF")
        << QByteArray("[kc]\r\nbad=\x81\r\nkey=v\r\n") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("bad lead byte before lone CR")
        << QByteArray("[kc]\rbad=\xfe\rkey=v\r") << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("bad lead byte ends the section line")
        << QByteArray("[kc]\xff\nkey=v\n") << u"kc"_s << u"key"_s << u"v"_s;
    // A damaged value is returned with U+FFFD in place of the bad byte, and the next line must not
    // be joined to it.
    QTest::newRow("bad lead byte ends the line of the wanted value")
        << QByteArray("[kc]\nkey=v\x81\nnext=w\n") << u"kc"_s << u"key"_s << u"v\uFFFD"_s;

    // Bytes that old editors and the platform's own reader treat specially.
    QTest::newRow("Ctrl-Z after the value trimmed")
        << QByteArray("[kc]\r\nkey=http://a/\x1a") << u"kc"_s << u"key"_s << u"http://a/"_s;
    QTest::newRow("Ctrl-Z and blanks after the value trimmed")
        << QByteArray("[kc]\r\nkey=http://a/ \x1a\r\n\x1a") << u"kc"_s << u"key"_s
        << u"http://a/"_s;
    QTest::newRow("Ctrl-Z around key and section is blank")
        << QByteArray("\x1a[\x1akc]\n\x1akey\x1a=\x1a\"v\"\x1a\n") << u"kc"_s << u"key"_s << u"v"_s;
    // Ctrl-Z is treated as a blank only at the edges. The space after \x1a also ends the escape,
    // which would otherwise take in the 'b' as a hex digit.
    QTest::newRow("Ctrl-Z inside the value kept")
        << QByteArray("[kc]\nkey=a\x1a b\n") << u"kc"_s << u"key"_s << u"a\x1a b"_s;
    QTest::newRow("NUL ends the value")
        << raw("[kc]\nkey=http://a/\0junk\nnext=1\n") << u"kc"_s << u"key"_s << u"http://a/"_s;
    QTest::newRow("NUL right after '=' gives empty")
        << raw("[kc]\nkey=\0http://a/\n") << u"kc"_s << u"key"_s << QString();
    QTest::newRow("NUL after blanks gives empty")
        << raw("[kc]\nkey= \t\0http://a/\n") << u"kc"_s << u"key"_s << QString();
    // Shows the order of steps: the cut at the NUL leaves a quoted text with blanks around it,
    // trimming brings the quotes to the edges, and only then can they be removed as a pair.
    QTest::newRow("blanks before NUL trimmed, quotes removed")
        << raw("[kc]\nkey= \"http://a/\" \0x\n") << u"kc"_s << u"key"_s << u"http://a/"_s;
    QTest::newRow("NUL in UTF-16 value")
        << utf16WithMark(u"[kc]\nkey=v\0w\n"_s, true) << u"kc"_s << u"key"_s << u"v"_s;
    QTest::newRow("NUL bytes in UTF-16 LE")
        << utf16WithMark(u"\0\n[kc]\n\0\nkey=v\n"_s, false) << u"kc"_s << u"key"_s << u"v"_s;

    // Each huge line strains a different scan: a run of '=' with an empty key, a section name
    // whose closing bracket is the last of about a million, a line with no '=' at all, and a key
    // of 1 MB.
    const QByteArray mb = QByteArray(1 << 20, 'x');
    QTest::newRow("1 MB lines before wanted key")
        << QByteArray("[a]\n" + QByteArray(1 << 20, '=') + "\n[x]" + QByteArray(1 << 20, ']') +
                      "\n" + mb + "\n[kc]\n" + mb + "=y\n" + mb + "\nkey=v\n")
        << u"kc"_s << u"key"_s << u"v"_s;
    const QByteArray longValue = "http://a/" + QByteArray(5000 - 9, 'v');
    QTest::newRow("5000-character value whole")
        << QByteArray("[kc]\nkey=\"" + longValue + "\"\nafter=1\n") << u"kc"_s << u"key"_s
        << QString::fromLatin1(longValue);
}

// Catches any rule of line splitting, section matching, key matching, trimming, quoting or
// decoding going wrong, and bad bytes spoiling the lines after them.
void ProfileReaderTest::lookup()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    // The two routes are checked apart: this one decodes the whole file before searching. A failed
    // QCOMPARE leaves the function, so a mismatch here means the byte route is not tried for that
    // row.
    const QString text = nav::decodeProfileText(file);
    QCOMPARE(nav::readProfileString(text, section, key), value);
    // Straight from the bytes, as the program reads its map, the answer is the same.
    QCOMPARE(nav::readProfileFile(file, section, key), value);
}

void ProfileReaderTest::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("GBK without mark") << QByteArray("a\xd6\xd0\xce\xc4") << u"a中文"_s;
    QTest::newRow("UTF-8 mark dropped") << QByteArray("\xef\xbb\xbf\xe4\xb8\xad") << u"中"_s;
    QTest::newRow("UTF-16 LE mark dropped") << raw("\xff\xfe\x61\0\x2d\x4e") << u"a中"_s;
    QTest::newRow("UTF-16 BE mark dropped") << raw("\xfe\xff\0\x61\x4e\x2d") << u"a中"_s;
    QTest::newRow("mark alone") << QByteArray("\xef\xbb\xbf") << QString();
    // A mark counts only at the very start. Further on, EF BB pairs up as one GBK character and BF
    // is left without a trail byte, which gives U+FFFD.
    QTest::newRow("UTF-8 mark after the start is GBK")
        << QByteArray("a\xef\xbb\xbf") << u"a锘\uFFFD"_s;
    // Decoding keeps the NUL and what follows; cutting a value there is the job of the lookup.
    QTest::newRow("NUL kept") << raw("a\0b") << u"a\0b"_s;
    QTest::newRow("invalid GBK keeps the line end") << QByteArray("\x81\nb") << u"\uFFFD\nb"_s;
    QTest::newRow("lone GBK lead byte at end") << QByteArray("a\xd6") << u"a\uFFFD"_s;
    QTest::newRow("invalid UTF-8 after mark") << QByteArray("\xef\xbb\xbf\xff\n") << u"\uFFFD\n"_s;
}

// Catches a byte-order mark left in the text or taken for the wrong encoding, a lone byte at
// the end lost instead of marked, and a NUL cutting the text short.
void ProfileReaderTest::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(nav::decodeProfileText(bytes), text);
}

void ProfileReaderTest::split_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // Line numbers count from 1, and empty lines count too.
    QTest::addColumn<QList<int>>("damaged"); // lines with bytes that did not decode

    QTest::newRow("LF, CRLF and lone CR")
        << QByteArray("a\nb\r\nc\rd") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}
        << QList<int>{};
    // After "f" the LF ends its line and the lone CR ends an empty one, hence the {} before "g".
    QTest::newRow("runs of each kind of line end, and LF before CR")
        << QByteArray("a\nb\nc\rd\re\r\nf\n\rg")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, {}, u"g"_s} << QList<int>{};
    QTest::newRow("last line end makes no empty line")
        << QByteArray("a\r\n") << QStringList{u"a"_s} << QList<int>{};
    // The four bytes are LF, CRLF and CR, three line ends that close three empty lines. Nothing
    // follows the last one, so there is no fourth.
    QTest::newRow("empty lines kept")
        << QByteArray("\n\r\n\r") << QStringList{{}, {}, {}} << QList<int>{};
    QTest::newRow("bad lead byte before LF")
        << QByteArray("\x81\nb") << QStringList{u"\uFFFD"_s, u"b"_s} << QList<int>{1};
    QTest::newRow("bad lead byte before CRLF")
        << QByteArray("a\x81\r\nb") << QStringList{u"a\uFFFD"_s, u"b"_s} << QList<int>{1};
    QTest::newRow("bad lead byte before lone CR")
        << QByteArray("a\r\xfe\rb") << QStringList{u"a"_s, u"\uFFFD"_s, u"b"_s} << QList<int>{2};
    QTest::newRow("bad lead bytes on every line")
        << QByteArray("\x81\n\x82\r\n\x83\r\x84")
        << QStringList{u"\uFFFD"_s, u"\uFFFD"_s, u"\uFFFD"_s, u"\uFFFD"_s}
        << QList<int>{1, 2, 3, 4};
    QTest::newRow("double-byte characters before line ends")
        << QByteArray("\xd6\xd0\n\xce\xc4\r\n\xbf\xe2") << QStringList{u"中"_s, u"文"_s, u"库"_s}
        << QList<int>{};
    // Bytes pair up from the left: D6 D6 is one character, which leaves D0 alone before the LF.
    // Judging only by the byte next to the line end could take D6 D0 for a sound pair.
    QTest::newRow("trail byte of a character is a lead byte value")
        << QByteArray("\xd6\xd6\xd0\n") << QStringList{u"种\uFFFD"_s} << QList<int>{1};
    QTest::newRow("UTF-8 broken sequence before LF")
        << QByteArray("\xef\xbb\xbf\xff\nb") << QStringList{u"\uFFFD"_s, u"b"_s} << QList<int>{1};
    // In little-endian order U+4E0A is 0A 4E and U+0A0D is 0D 0A, so a byte-wise split would see
    // line ends inside both characters.
    QTest::newRow("UTF-16 LE unit holding a LF byte is no line end")
        << utf16WithMark(u"上\n\u0A0D\r\nx"_s, false) << QStringList{u"上"_s, u"\u0A0D"_s, u"x"_s}
        << QList<int>{};
    // The same trap in the other byte order: U+0D0A is stored as 0D 0A, which looks just like a
    // CRLF.
    QTest::newRow("UTF-16 BE unit holding CR and LF bytes is no line end")
        << utf16WithMark(u"\u0D0A\r\u4E0A"_s, true) << QStringList{u"\u0D0A"_s, u"上"_s}
        << QList<int>{};
}

// Catches a line split that lets a damaged byte take the line end with it (which hides the
// key on the next line), a UTF-16 file split at bytes instead of units, and damaged lines
// not reported where they are.
void ProfileReaderTest::split()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, damaged);

    const nav::ProfileEncoding encoding = nav::profileEncoding(bytes);
    // The splitter gets the bytes after the mark, as otherwise the mark would become part of the
    // first line. The view owns nothing, so bytes must stay alive and unchanged while lines are
    // taken from it.
    nav::ProfileLineSplitter splitter(
        QByteArrayView(bytes).sliced(nav::byteOrderMarkSize(encoding)), encoding);
    nav::ProfileLineDecoder decoder(encoding);
    QStringList got;
    QByteArrayView line;
    QStringView end;
    // next() fills line and end, and returns false when no line is left. Each line is decoded
    // before the next is asked for.
    while (splitter.next(line, end))
        got.append(decoder.decode(line));
    QCOMPARE(got, lines);

    // The damaged lines come from a separate call that starts again from the raw bytes, mark
    // included, so its line numbers must agree with the split checked above.
    QList<int> reported;
    for (const auto &bad : nav::listProfile(bytes).undecodable)
        reported.append(bad.line);
    QCOMPARE(reported, damaged);
}

void ProfileReaderTest::scanWork_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const auto map = [](const QList<QByteArray> &ends) {
        QByteArray bytes = "[kc]" + ends.first();
        for (int i = 0; bytes.size() < 200 * 1024; ++i)
            bytes += QByteArray(gbkCaption) + QByteArray::number(i) + '=' + gbkAddress +
                     ends[i % ends.size()];
        return bytes;
    };
    QTest::newRow("LF") << map({"\n"});
    QTest::newRow("CRLF") << map({"\r\n"});
    QTest::newRow("CR") << map({"\r"});
    QTest::newRow("mixed") << map({"\n", "\r\n", "\r", "\n\r"});
    QTest::newRow("UTF-16 with LF")
        << utf16WithMark(nav::decodeProfileText(map({"\n"})).first(60000), false);
}

// Catches a splitter that searches the rest of the file for a kind of line end at every
// line (a map of a few MB with LF alone would then take seconds a click), by the work done
// rather than by the time taken: every byte is looked at about twice at most, once for each
// kind of line end.
void ProfileReaderTest::scanWork()
{
    QFETCH(QByteArray, bytes);

    const nav::ProfileEncoding encoding = nav::profileEncoding(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(nav::byteOrderMarkSize(encoding));
    nav::ProfileLineSplitter splitter(body, encoding);
    QByteArrayView line;
    QStringView end;
    qsizetype lines = 0;
    while (splitter.next(line, end))
        ++lines;
    QVERIFY(lines > 1000);
    QVERIFY2(splitter.bytesScanned() >= body.size() &&
                 splitter.bytesScanned() <= 2 * body.size() + 2 * lines,
             qPrintable(u"%1 bytes looked at for %2 bytes in %3 lines"_s.arg(
                 QString::number(splitter.bytesScanned()), QString::number(body.size()),
                 QString::number(lines))));
}

// Catches a reader that loses its place over many lines and sections: in a CRLF file of
// 50 MB, far past what the program reads as a map, decoded whole and searched as text, the
// key of the last section and the last key of the first [kc] are found, and a key that only
// a later [kc] holds is not. The time is printed, never asserted: a slow reader, even one
// that turns quadratic on one kind of line end, passes here: scanWork is where that shows,
// and the line-end rows of bench/linkmap.
void ProfileReaderTest::fiftyMegabyteFile()
{
    // The directory and its file are removed when dir goes out of scope, even if a check returns
    // early. The QFile objects are declared later and so are destroyed, and closed, before it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"big.ini"_s);

    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // One block holds sections [s0] to [s999] with one numbered key each, then a [kc] with keys
    // ending in _0 to _3999. It is written over and over, so every section name in it occurs many
    // times.
    QByteArray block;
    for (int i = 0; i < 1000; ++i)
        block += "[s" + QByteArray::number(i) + "]\r\n" + gbkCaption + QByteArray::number(i) +
                 " = http://www.example.com/" + gbkCaption + "\r\n";
    block += "[kc]\r\n";
    for (int i = 0; i < 4000; ++i)
        block += QByteArray(gbkCaption) + "_" + QByteArray::number(i) + "=" + gbkAddress + "\r\n";
    qint64 written = 0;
    // Stops after the first block that reaches 52,428,800 bytes. The tail written afterwards takes
    // the file strictly past that size, which the check after reading relies on.
    while (written < 50 * 1024 * 1024) {
        QCOMPARE(out.write(block), qint64(block.size()));
        written += block.size();
    }
    // Only the last [kc] holds the wanted key, and only the first [kc] is searched: so the
    // key goes in a section of its own name at the end.
    const QByteArray tail = QByteArray("[last]\r\n") + gbkCaption + "=\"" + gbkAddress + "\"";
    // The tail has no line end, so the last lookup also depends on an unfinished final line being
    // read, and on its double quotes being removed.
    QCOMPARE(out.write(tail), qint64(tail.size()));
    // Closing flushes what QFile still buffers; the file is read back through a second QFile,
    // which would otherwise miss the end.
    out.close();

    // Started only after writing, so the printed time covers reading, decoding and the three
    // lookups.
    QElapsedTimer timer;
    timer.start();
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    QVERIFY(bytes.size() > 50 * 1024 * 1024);
    const QString text = nav::decodeProfileText(bytes);
    // "LAST" against [last] keeps the case rule in play, and the search has to pass every other
    // section first.
    QCOMPARE(nav::readProfileString(text, u"LAST", u"《综合素质（小学）》考试题库"),
             u"http://www.example.com/题库/综合.htm"_s);
    QCOMPARE(nav::readProfileString(text, u"kc", u"《综合素质（小学）》考试题库_3999"),
             u"http://www.example.com/题库/综合.htm"_s);
    // Keys in [kc] carry a suffix such as _0, and the bare caption stands only under [last].
    // Matching by prefix, or running on past the end of the section, would return an address here.
    QCOMPARE(nav::readProfileString(text, u"kc", u"《综合素质（小学）》考试题库"), QString());
    qInfo("read, decoded and searched %lld bytes in %lld ms", qint64(bytes.size()),
          timer.elapsed());
}

// Starts a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(ProfileReaderTest)
#include "profilereader_test.moc"
