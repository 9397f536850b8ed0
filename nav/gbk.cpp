#include "gbk.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace nav {

namespace {

constexpr char16_t replacement = 0xFFFD;

constexpr bool isLead(uchar b)
{
    return b >= 0x81 && b <= 0xFE;
}

constexpr bool isTrail(uchar b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Where Windows puts the parts of code page 936 that are not in GBK's standard table: the
// three user-defined areas, then the cells that GBK left empty in the symbol rows, in row
// D7 and in row FE. Each block is filled row by row with consecutive code points of the
// private use area (trail byte 0x7F is never part of a character). Windows knows all of
// them; the C library's CP936 knows none.
struct PrivateUseBlock
{
    uchar leadFirst, leadLast, trailFirst, trailLast;
    char16_t first;
};
constexpr PrivateUseBlock privateUse[] = {
    {0xAA, 0xAF, 0xA1, 0xFE, 0xE000}, {0xF8, 0xFE, 0xA1, 0xFE, 0xE234},
    {0xA1, 0xA7, 0x40, 0xA0, 0xE4C6}, {0xA2, 0xA2, 0xAB, 0xB0, 0xE766},
    {0xA2, 0xA2, 0xE3, 0xE4, 0xE76C}, {0xA2, 0xA2, 0xEF, 0xF0, 0xE76E},
    {0xA2, 0xA2, 0xFD, 0xFE, 0xE770}, {0xA4, 0xA4, 0xF4, 0xFE, 0xE772},
    {0xA5, 0xA5, 0xF7, 0xFE, 0xE77D}, {0xA6, 0xA6, 0xB9, 0xC0, 0xE785},
    {0xA6, 0xA6, 0xD9, 0xDF, 0xE78D}, {0xA6, 0xA6, 0xEC, 0xED, 0xE794},
    {0xA6, 0xA6, 0xF3, 0xF3, 0xE796}, {0xA6, 0xA6, 0xF6, 0xFE, 0xE797},
    {0xA7, 0xA7, 0xC2, 0xD0, 0xE7A0}, {0xA7, 0xA7, 0xF2, 0xFE, 0xE7AF},
    {0xA8, 0xA8, 0x96, 0xA0, 0xE7BC}, {0xA8, 0xA8, 0xBC, 0xBC, 0xE7C7},
    {0xA8, 0xA8, 0xBF, 0xBF, 0xE7C8}, {0xA8, 0xA8, 0xC1, 0xC4, 0xE7C9},
    {0xA8, 0xA8, 0xEA, 0xFE, 0xE7CD}, {0xA9, 0xA9, 0x58, 0x58, 0xE7E2},
    {0xA9, 0xA9, 0x5B, 0x5B, 0xE7E3}, {0xA9, 0xA9, 0x5D, 0x5F, 0xE7E4},
    {0xA9, 0xA9, 0x89, 0x95, 0xE7E7}, {0xA9, 0xA9, 0x97, 0xA3, 0xE7F4},
    {0xA9, 0xA9, 0xF0, 0xFE, 0xE801}, {0xD7, 0xD7, 0xFA, 0xFE, 0xE810},
    {0xFE, 0xFE, 0x50, 0xA0, 0xE815},
};

constexpr int trailIndex(const PrivateUseBlock &block, uchar trail)
{
    return trail - block.trailFirst - (block.trailFirst < 0x7F && trail > 0x7F);
}

constexpr int rowSize(const PrivateUseBlock &block)
{
    return trailIndex(block, block.trailLast) + 1;
}

constexpr char16_t euroSign = 0x20AC;
constexpr char16_t lastByteCharacter = 0xF8F5;

// Which pairs of lead and trail byte the blocks hold, a bit for each: a damaged or long
// line is looked at pair by pair, and most pairs are not in a block.
constexpr int trailBits = 0x100 - 0x40;
constexpr int wordsPerLead = trailBits / 64;
constexpr auto privateUsePairs = [] {
    std::array<quint64, (0xFE - 0x81 + 1) * wordsPerLead> bits{};
    for (const PrivateUseBlock &block : privateUse) {
        for (int lead = block.leadFirst; lead <= block.leadLast; ++lead) {
            for (int trail = block.trailFirst; trail <= block.trailLast; ++trail) {
                if (trail != 0x7F)
                    bits[(lead - 0x81) * wordsPerLead + (trail - 0x40) / 64] |=
                        quint64(1) << ((trail - 0x40) % 64);
            }
        }
    }
    return bits;
}();

bool isPrivateUsePair(uchar lead, uchar trail)
{
    const int bit = trail - 0x40;
    return privateUsePairs[(lead - 0x81) * wordsPerLead + bit / 64] >> (bit % 64) & 1;
}

// The character of a lead and trail byte outside the standard table, or 0.
char16_t privateUseCharacter(uchar lead, uchar trail)
{
    if (!isPrivateUsePair(lead, trail))
        return 0;
    for (const PrivateUseBlock &block : privateUse) {
        if (lead >= block.leadFirst && lead <= block.leadLast && trail >= block.trailFirst &&
            trail <= block.trailLast)
            return char16_t(block.first + (lead - block.leadFirst) * rowSize(block) +
                            trailIndex(block, trail));
    }
    return 0;
}

// How a text lies: where its first character outside the standard table (or its first bad
// byte) starts, the size when there is none; and, before that, where its first character
// beyond ASCII starts and its last one ends.
struct Layout
{
    qsizetype own = 0;
    qsizetype wideFrom = 0;
    qsizetype wideTo = 0;
};

Layout layOut(QByteArrayView bytes)
{
    const auto *const data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    Layout layout;
    bool wide = false;
    qsizetype i = 0;
    while (i < size) {
        // ASCII, eight bytes at a time.
        quint64 word;
        if (i + 8 <= size && (std::memcpy(&word, data + i, 8), !(word & 0x8080808080808080))) {
            i += 8;
            continue;
        }
        const uchar b = data[i];
        if (b < 0x80) {
            ++i;
        } else if (isLead(b) && i + 1 < size && isTrail(data[i + 1]) &&
                   !isPrivateUsePair(b, data[i + 1])) {
            if (!wide)
                layout.wideFrom = i;
            wide = true;
            i += 2;
            layout.wideTo = i;
        } else {
            break;
        }
    }
    layout.own = i;
    return layout;
}

// The characters in bytes that are all in the standard table.
qsizetype unitsIn(QByteArrayView bytes)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < bytes.size(); ++units)
        i += isLead(uchar(bytes[i])) ? 2 : 1;
    return units;
}

} // namespace

void GbkDecoder::decodeInto(QByteArrayView bytes, QString &text)
{
    // Most text is all in the standard table, and goes to the converter as it is, but for
    // the ASCII before its first Chinese character and after its last (in a map, mostly the
    // address), which is widened here: that is where a converter spends its time.
    const Layout layout = layOut(bytes);
    if (layout.own == bytes.size()) {
        if (!convertStandard(bytes, layout.wideFrom, layout.wideTo, text))
            convertEachCharacter(bytes, text);
        return;
    }
    const qsizetype first = layout.own;

    // Otherwise it is cut into the standard part, for the converter, and the characters
    // laid down here, each with the number of standard characters before it.
    QList<std::pair<qsizetype, char16_t>> own;
    m_standard.resize(0);
    m_standard.append(bytes.first(first));
    qsizetype standardUnits = unitsIn(bytes.first(first));
    qsizetype copied = first;
    for (qsizetype i = first; i < bytes.size();) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x80) {
            ++i;
            ++standardUnits;
            continue;
        }
        char16_t c = 0;
        qsizetype length = 1;
        if (isLead(b) && i + 1 < bytes.size() && isTrail(uchar(bytes[i + 1]))) {
            c = privateUseCharacter(b, uchar(bytes[i + 1]));
            length = 2;
        } else {
            c = isLead(b) ? replacement : b == 0x80 ? euroSign : lastByteCharacter;
        }
        if (c == 0) {
            i += length;
            ++standardUnits;
            continue;
        }
        m_standard.append(bytes.sliced(copied, i - copied));
        own.append({standardUnits, c});
        i += length;
        copied = i;
    }
    m_standard.append(bytes.sliced(copied));

    if (!convertStandard(m_standard, 0, m_standard.size(), m_converted) ||
        m_converted.size() != standardUnits)
        convertEachCharacter(m_standard, m_converted);
    text.resize(0);
    text.reserve(standardUnits + own.size());
    qsizetype from = 0;
    for (const auto &[at, c] : own) {
        text.append(QStringView(m_converted).sliced(from, at - from));
        text.append(QChar(c));
        from = at;
    }
    text.append(QStringView(m_converted).sliced(from));
}

bool GbkDecoder::convertStandard(QByteArrayView bytes, qsizetype from, qsizetype to, QString &text)
{
    const auto ascii = reinterpret_cast<const uchar *>(bytes.data());
    // Never more characters than bytes.
    text.resize(bytes.size());
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *end = std::copy(ascii, ascii + from, begin);
    if (to > from) {
        const qsizetype written = convert(bytes.sliced(from, to - from), end);
        if (written < 0)
            return false;
        end += written;
    }
    end = std::copy(ascii + to, ascii + bytes.size(), end);
    text.resize(end - begin);
    return true;
}

// Only where the converter refuses a character of the standard table, which neither of
// ours does: one character at a time, U+FFFD for each it refuses, ASCII as it is.
void GbkDecoder::convertEachCharacter(QByteArrayView bytes, QString &text)
{
    text.resize(0);
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar b = uchar(bytes[i]);
        const qsizetype length = isLead(b) && i + 1 < bytes.size() ? 2 : 1;
        char16_t one[2];
        if (b < 0x80)
            text.append(QChar(b));
        else if (convert(bytes.sliced(i, length), one) == 1)
            text.append(QChar(one[0]));
        else
            text.append(QChar(replacement));
        i += length;
    }
}

} // namespace nav
