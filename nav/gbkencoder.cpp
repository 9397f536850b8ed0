#include "gbkencoder.h"

#include "gbk.h"

#include <array>

namespace nav {

namespace {

constexpr char16_t replacement = 0xFFFD;

// For each UTF-16 unit, the bytes that stand for it: a single byte b as 0x100 + b, a pair
// as lead * 0x100 + trail (lead bytes start at 0x81), 0 for none. Made by decoding every
// byte and pair the code page has, so it cannot disagree with the decoder, and the
// platform's converter is only ever asked to decode.
using Table = std::array<quint16, 0x10000>;

Table makeTable()
{
    Table table{};
    GbkDecoder decoder;
    QString text;
    // Single bytes: ASCII, the euro sign and 0xFF; a lead byte alone is no character.
    for (int b = 0; b <= 0xFF; ++b) {
        const char byte = char(b);
        decoder.decodeInto(QByteArrayView(&byte, 1), text);
        if (text.size() == 1 && text[0] != QChar(replacement))
            table[text[0].unicode()] = quint16(0x100 + b);
    }
    // Every pair of a lead and a trail byte is one character: all of them in one text,
    // each pair by itself should the converter not give one unit per pair.
    QByteArray pairs;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F)
                pairs.append(char(lead)).append(char(trail));
        }
    }
    decoder.decodeInto(pairs, text);
    const bool onePerPair = text.size() == pairs.size() / 2;
    QString one;
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        QChar c;
        if (onePerPair) {
            c = text[i / 2];
        } else {
            decoder.decodeInto(QByteArrayView(pairs).sliced(i, 2), one);
            c = one.size() == 1 ? one[0] : QChar(replacement);
        }
        // The first pair wins, should two ever read as the same character.
        if (c != QChar(replacement) && !table[c.unicode()])
            table[c.unicode()] = quint16(uchar(pairs[i]) << 8 | uchar(pairs[i + 1]));
    }
    return table;
}

} // namespace

QByteArray encodeGbk(QStringView text, bool *ok)
{
    static const Table table = makeTable();
    *ok = true;
    QByteArray out;
    out.reserve(2 * text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint16 bytes = table[text[i].unicode()];
        if (bytes >= 0x8100) {
            out += char(bytes >> 8);
            out += char(bytes & 0xFF);
        } else if (bytes) {
            out += char(bytes - 0x100);
        } else {
            // A pair of surrogates is one character, and one '?'.
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            out += '?';
            *ok = false;
        }
    }
    return out;
}

} // namespace nav
