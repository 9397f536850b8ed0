#include "gbk.h"

#include <QStringEncoder>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

using namespace Qt::Literals::StringLiterals;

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
// private use area (trail byte 0x7F is never part of a character). The C library's CP936
// knows none of them; Windows and ICU know all, with the same code points.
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

// The bytes of a character outside the standard table into `bytes`, and how many (0 for
// any other character).
int ownBytes(char16_t c, char bytes[2])
{
    if (c == euroSign || c == lastByteCharacter) {
        bytes[0] = char(c == euroSign ? 0x80 : 0xFF);
        return 1;
    }
    for (const PrivateUseBlock &block : privateUse) {
        const int size = (block.leadLast - block.leadFirst + 1) * rowSize(block);
        if (c < block.first || c >= block.first + size)
            continue;
        const int at = c - block.first;
        const int trail = block.trailFirst + at % rowSize(block);
        bytes[0] = char(block.leadFirst + at / rowSize(block));
        bytes[1] = char(trail + (block.trailFirst < 0x7F && trail >= 0x7F));
        return 2;
    }
    return 0;
}

// Where the first character outside the standard table (or the first bad byte) starts, or
// the size when there is none.
qsizetype firstOwnCharacter(QByteArrayView bytes)
{
    const auto *const data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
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
            i += 2;
        } else {
            return i;
        }
    }
    return size;
}

// The characters in bytes that are all in the standard table.
qsizetype unitsIn(QByteArrayView bytes)
{
    qsizetype units = 0;
    for (qsizetype i = 0; i < bytes.size(); ++units)
        i += isLead(uchar(bytes[i])) ? 2 : 1;
    return units;
}

std::atomic<int> chosenConverter{-1};

#ifndef Q_OS_WIN
// iconv between code page 936 and UTF-16 in this machine's byte order. glibc and macOS both
// name it CP936; GBK, its older name, has the same standard table.
iconv_t openIconv(bool toGbk)
{
    const char *utf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    for (const char *gbk : {"CP936", "GBK"}) {
        const iconv_t cd = toGbk ? iconv_open(gbk, utf16) : iconv_open(utf16, gbk);
        if (cd != iconv_t(-1))
            return cd;
    }
    return iconv_t(-1);
}
#endif

QByteArray encodeStandardWithWindows(QStringView text, bool *ok)
{
#ifdef Q_OS_WIN
    if (text.isEmpty())
        return {};
    BOOL usedDefault = FALSE;
    const auto wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = int(text.size());
    const int size =
        WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
    QByteArray out(size, Qt::Uninitialized);
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, nullptr,
                        &usedDefault);
    if (size <= 0 || usedDefault)
        *ok = false;
    return out;
#else
    Q_UNUSED(text);
    *ok = false;
    return {};
#endif
}

QByteArray encodeStandardWithIconv(QStringView text, bool *ok)
{
#ifndef Q_OS_WIN
    const iconv_t cd = openIconv(true);
    if (cd == iconv_t(-1)) {
        *ok = false;
        return {};
    }
    // Two bytes at most for each UTF-16 unit.
    QByteArray out(2 * text.size(), Qt::Uninitialized);
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(text.utf16()));
    size_t inLeft = size_t(text.size()) * 2;
    char *to = out.data();
    size_t toLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A character GBK cannot hold, a pair of surrogates counting as one.
        const auto unit = reinterpret_cast<const char16_t *>(in);
        const size_t units =
            inLeft >= 4 && QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]) ? 2
                                                                                             : 1;
        in += 2 * units;
        inLeft -= std::min(inLeft, 2 * units);
        *to++ = '?';
        --toLeft;
        *ok = false;
    }
    iconv_close(cd);
    if (inLeft > 0)
        *ok = false;
    out.resize(to - out.data());
    return out;
#else
    Q_UNUSED(text);
    *ok = false;
    return {};
#endif
}

QByteArray encodeStandardWithQt(QStringView text, bool *ok)
{
    QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    if (!encoder.isValid()) {
        *ok = false;
        return {};
    }
    QByteArray out = encoder.encode(text);
    if (encoder.hasError())
        *ok = false;
    return out;
}

QByteArray encodeStandard(QStringView text, bool *ok, GbkConverter converter)
{
    if (text.isEmpty())
        return {};
    switch (converter) {
    case GbkConverter::Windows:
        return encodeStandardWithWindows(text, ok);
    case GbkConverter::Qt:
        return encodeStandardWithQt(text, ok);
    case GbkConverter::Iconv:
        break;
    }
    return encodeStandardWithIconv(text, ok);
}

} // namespace

QList<GbkConverter> availableGbkConverters()
{
    QList<GbkConverter> found;
#ifdef Q_OS_WIN
    found.append(GbkConverter::Windows);
#else
    if (QStringDecoder("GBK").isValid())
        found.append(GbkConverter::Qt);
    if (const iconv_t cd = openIconv(false); cd != iconv_t(-1)) {
        iconv_close(cd);
        found.append(GbkConverter::Iconv);
    }
#endif
    return found;
}

GbkConverter gbkConverter()
{
    if (const int chosen = chosenConverter.load(); chosen >= 0)
        return GbkConverter(chosen);
    static const GbkConverter preferred = [] {
        const QList<GbkConverter> found = availableGbkConverters();
        return found.isEmpty() ? GbkConverter::Iconv : found.first();
    }();
    return preferred;
}

void useGbkConverter(GbkConverter converter)
{
    chosenConverter.store(int(converter));
}

QString gbkConverterName(GbkConverter converter)
{
    switch (converter) {
    case GbkConverter::Windows:
        return u"Windows"_s;
    case GbkConverter::Qt:
        return u"Qt"_s;
    case GbkConverter::Iconv:
        break;
    }
    return u"iconv"_s;
}

#ifdef Q_OS_WIN
struct GbkDecoder::Iconv
{
};
#else
struct GbkDecoder::Iconv
{
    iconv_t cd = openIconv(false);
    ~Iconv()
    {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
};
#endif

GbkDecoder::GbkDecoder(GbkConverter converter)
    : m_converter(converter),
      m_qt(converter == GbkConverter::Qt ? QStringDecoder("GBK", QStringDecoder::Flag::Stateless)
                                         : QStringDecoder()),
      m_iconv(converter == GbkConverter::Iconv ? std::make_unique<Iconv>() : nullptr)
{
}

GbkDecoder::~GbkDecoder() = default;

void GbkDecoder::decodeInto(QByteArrayView bytes, QString &text)
{
    // Most text is all in the standard table, and goes to the converter as it is.
    const qsizetype first = firstOwnCharacter(bytes);
    if (first == bytes.size()) {
        if (!convert(bytes, text))
            convertEachCharacter(bytes, text);
        return;
    }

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

    if (!convert(m_standard, m_converted) || m_converted.size() != standardUnits)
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

bool GbkDecoder::convert(QByteArrayView bytes, QString &text)
{
    if (bytes.isEmpty()) {
        text.resize(0);
        return true;
    }
    switch (m_converter) {
    case GbkConverter::Windows:
        return convertWithWindows(bytes, text);
    case GbkConverter::Iconv:
        return convertWithIconv(bytes, text);
    case GbkConverter::Qt:
        break;
    }
    if (!m_qt.isValid())
        return false;
    text.resize(m_qt.requiredSpace(bytes.size()));
    QChar *const begin = text.data();
    text.resize(m_qt.appendToBuffer(begin, bytes) - begin);
    if (m_qt.hasError()) {
        // Qt keeps the error once it has one: a fresh decoder for the next text.
        m_qt = QStringDecoder("GBK", QStringDecoder::Flag::Stateless);
        return false;
    }
    return true;
}

bool GbkDecoder::convertWithWindows(QByteArrayView bytes, QString &text)
{
#ifdef Q_OS_WIN
    // Never more characters than bytes. The converter counts in int, so a text of a
    // gigabyte or more goes in pieces, cut between characters.
    text.resize(bytes.size());
    qsizetype done = 0;
    qsizetype written = 0;
    while (done < bytes.size()) {
        qsizetype piece = bytes.size() - done;
        if (piece > INT_MAX / 2) {
            piece = 0;
            while (piece < INT_MAX / 2)
                piece += isLead(uchar(bytes[done + piece])) ? 2 : 1;
        }
        const int got =
            MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + done, int(piece),
                                reinterpret_cast<wchar_t *>(text.data() + written), int(piece));
        if (got <= 0)
            return false;
        done += piece;
        written += got;
    }
    text.resize(written);
    return true;
#else
    Q_UNUSED(bytes);
    Q_UNUSED(text);
    return false;
#endif
}

bool GbkDecoder::convertWithIconv(QByteArrayView bytes, QString &text)
{
#ifndef Q_OS_WIN
    if (!m_iconv || m_iconv->cd == iconv_t(-1))
        return false;
    text.resize(bytes.size());
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(bytes.size()) * 2;
    const bool done = iconv(m_iconv->cd, &in, &inLeft, &out, &outLeft) != size_t(-1);
    iconv(m_iconv->cd, nullptr, nullptr, nullptr, nullptr);
    text.resize(bytes.size() - qsizetype(outLeft / 2));
    return done && inLeft == 0;
#else
    Q_UNUSED(bytes);
    Q_UNUSED(text);
    return false;
#endif
}

// Only where a converter refuses a character of the standard table, which none of those
// we use does: one character at a time, U+FFFD for each it refuses, ASCII as it is.
void GbkDecoder::convertEachCharacter(QByteArrayView bytes, QString &text)
{
    text.resize(0);
    QString one;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = isLead(uchar(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
        if (convert(bytes.sliced(i, length), one) && one.size() == 1)
            text.append(one);
        else
            text.append(QChar(uchar(bytes[i]) < 0x80 ? char16_t(bytes[i]) : replacement));
        i += length;
    }
}

QByteArray encodeGbk(QStringView text, bool *ok, GbkConverter converter)
{
    *ok = true;
    QByteArray out;
    out.reserve(2 * text.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char bytes[2];
        // A character beyond the BMP is one '?' whichever converter writes: left to Windows,
        // each of its two surrogates would become a '?' of its own.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += encodeStandard(text.sliced(from, i - from), ok, converter);
            out += '?';
            *ok = false;
            from = i + 2;
            ++i;
            continue;
        }
        if (const int length = ownBytes(text[i].unicode(), bytes)) {
            out += encodeStandard(text.sliced(from, i - from), ok, converter);
            out.append(bytes, length);
            from = i + 1;
        }
    }
    out += encodeStandard(text.sliced(from), ok, converter);
    // A converter may put in '?' for a character it cannot write without saying so (macOS
    // 14's iconv does): what was written has to read back as the text.
    if (*ok) {
        GbkDecoder decoder(converter);
        QString back;
        decoder.decodeInto(out, back);
        *ok = back == text;
    }
    return out;
}

} // namespace nav
