#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// Code page 936 (GBK), the encoding of the link map and of the captions it is keyed by,
// read the same way on every system, as Windows reads it:
//  - a lead byte (0x81-0xFE) with a trail byte (0x40-0x7E, 0x80-0xFE) is one character;
//    every such pair stands for one, the user-defined areas and the cells GBK left empty
//    included, which Windows gives code points of the private use area;
//  - 0x80 is the euro sign and 0xFF is U+F8F5, as on Windows;
//  - a lead byte without a trail byte after it becomes U+FFFD, and the byte after it is
//    read again on its own, so a damaged byte spoils only the character it stands for.
// GBK's standard table is the system's own converter's: Windows' code page 936 there, the
// C library's iconv (CP936) on Linux and macOS, one of them chosen when building
// (gbk_win.cpp, gbk_posix.cpp). The rest of the code page is laid down here, so that no
// converter's gaps show.

namespace nav {

// Decodes code page 936 by the rules above, one piece of text at a time. A text whose
// bytes all belong to the standard table takes one call of the converter, and so does
// the standard part of a damaged one: the converter never sees a bad byte.
class GbkDecoder
{
public:
    GbkDecoder();
    ~GbkDecoder();
    GbkDecoder(const GbkDecoder &) = delete;
    GbkDecoder &operator=(const GbkDecoder &) = delete;

    void decodeInto(QByteArrayView bytes, QString &text);

private:
    // The characters of bytes that are all in the standard table, the part between `from`
    // and `to` through the converter, the ASCII around it as it is; false when the
    // converter will not take them.
    bool convertStandard(QByteArrayView bytes, qsizetype from, qsizetype to, QString &text);
    // The converter's part, and the one part that differs between systems: the characters
    // of bytes that are all in the standard table, one UTF-16 unit for each, into `out`
    // (room for as many units as there are bytes); how many, or -1 when the converter will
    // not take them.
    qsizetype convert(QByteArrayView bytes, char16_t *out);
    void convertEachCharacter(QByteArrayView bytes, QString &text);

    struct Converter;
    std::unique_ptr<Converter> m_converter;
    QByteArray m_standard;
    QString m_converted;
};

} // namespace nav
