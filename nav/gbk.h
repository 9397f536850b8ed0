#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <memory>

// Code page 936 (GBK), the encoding of the link map and of the captions it is keyed by,
// read and written the same way whichever converter the platform offers for it:
//  - a lead byte (0x81-0xFE) with a trail byte (0x40-0x7E, 0x80-0xFE) is one character;
//    every such pair stands for one, the user-defined areas and the cells GBK left empty
//    included, which Windows gives code points of the private use area;
//  - 0x80 is the euro sign and 0xFF is U+F8F5, as on Windows;
//  - a lead byte without a trail byte after it becomes U+FFFD, and the byte after it is
//    read again on its own, so a damaged byte spoils only the character it stands for.
// The converters agree on the characters of GBK's standard table; the rest of the code
// page is laid down here, so no converter's gaps show.

namespace nav {

enum class GbkConverter {
    Windows, // the system's own code page 936
    Qt,      // Qt's, where Qt is built with ICU (not on macOS, nor on Windows)
    Iconv,   // the C library's CP936 (glibc, macOS's libiconv)
};

// The converters this machine has, the one used by default first.
QList<GbkConverter> availableGbkConverters();
// The one in use: the first available, unless a test has chosen another.
GbkConverter gbkConverter();
// For tests, which run the same bytes through each converter the machine has.
void useGbkConverter(GbkConverter converter);
QString gbkConverterName(GbkConverter converter);

// Decodes code page 936 by the rules above, one piece of text at a time. A text whose
// bytes all belong to the standard table takes one call of the converter, and so does
// the standard part of a damaged one: the converter never sees a bad byte.
class GbkDecoder
{
public:
    explicit GbkDecoder(GbkConverter converter = gbkConverter());
    ~GbkDecoder();
    GbkDecoder(const GbkDecoder &) = delete;
    GbkDecoder &operator=(const GbkDecoder &) = delete;

    void decodeInto(QByteArrayView bytes, QString &text);

private:
    // The characters of bytes that are all in the standard table, one UTF-16 unit for
    // each; false when the converter will not take them.
    bool convert(QByteArrayView bytes, QString &text);
    bool convertWithWindows(QByteArrayView bytes, QString &text);
    bool convertWithIconv(QByteArrayView bytes, QString &text);
    void convertEachCharacter(QByteArrayView bytes, QString &text);

    struct Iconv;
    GbkConverter m_converter;
    QStringDecoder m_qt;
    std::unique_ptr<Iconv> m_iconv;
    QByteArray m_standard;
    QString m_converted;
};

// Encodes into code page 936. A character it cannot hold becomes '?' and clears `ok`.
QByteArray encodeGbk(QStringView text, bool *ok, GbkConverter converter = gbkConverter());

} // namespace nav
