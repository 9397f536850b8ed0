#include "profilereader.h"

#include <algorithm>
#include <cstring>

namespace nav {

namespace {

constexpr char16_t replacement = 0xFFFD;

bool startsWith(QByteArrayView bytes, QByteArrayView mark)
{
    return bytes.size() >= mark.size() && bytes.first(mark.size()) == mark;
}

QStringDecoder utfDecoderFor(ProfileEncoding encoding)
{
    switch (encoding) {
    case ProfileEncoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    case ProfileEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, QStringDecoder::Flag::Stateless);
    case ProfileEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, QStringDecoder::Flag::Stateless);
    case ProfileEncoding::Gbk:
        break;
    }
    return {};
}

constexpr bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\x1A';
}

QStringView trimmedBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

QStringView unquoted(QStringView value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.sliced(1, value.size() - 2);
    }
    return value;
}

// Hands out the lines of a text, breaking at LF, CRLF or a lone CR. The next LF and the
// next CR are each searched for only once they have been passed, so a text with one kind
// of line end is not scanned to its end for the other kind at every line.
class TextLines
{
public:
    explicit TextLines(QStringView text) : m_text(text) {}

    bool next(QStringView &line)
    {
        if (m_pos >= m_text.size())
            return false;
        if (m_nextLf < m_pos)
            m_nextLf = find(u'\n');
        if (m_nextCr < m_pos)
            m_nextCr = find(u'\r');
        const qsizetype end = qMin(m_nextLf, m_nextCr);
        line = m_text.sliced(m_pos, end - m_pos);
        m_pos = end + 1;
        if (end == m_nextCr && end == m_nextLf - 1)
            ++m_pos; // CRLF
        return true;
    }

private:
    qsizetype find(char16_t c) const
    {
        const qsizetype at = m_text.indexOf(QChar(c), m_pos);
        return at < 0 ? m_text.size() : at;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
    qsizetype m_nextLf = -1;
    qsizetype m_nextCr = -1;
};

// Hands out the decoded lines of a file's bytes, one at a time.
class FileLines
{
public:
    explicit FileLines(QByteArrayView bytes)
        : m_encoding(profileEncoding(bytes)),
          m_splitter(bytes.sliced(byteOrderMarkSize(m_encoding)), m_encoding), m_decoder(m_encoding)
    {
    }

    ProfileEncoding encoding() const { return m_encoding; }

    bool next(QStringView &line)
    {
        QByteArrayView bytes;
        QStringView end;
        if (!m_splitter.next(bytes, end))
            return false;
        m_decoder.decodeInto(bytes, m_line);
        line = m_line;
        return true;
    }

private:
    ProfileEncoding m_encoding;
    ProfileLineSplitter m_splitter;
    ProfileLineDecoder m_decoder;
    QString m_line;
};

// The one place where sections and keys are searched, over either kind of line source.
template <typename Lines> QString findValue(Lines &lines, QStringView section, QStringView key)
{
    if (key.isEmpty())
        return {};
    QStringView line;
    bool inSection = false;
    while (lines.next(line)) {
        const ProfileLine parsed = parseProfileLine(line);
        if (parsed.kind == ProfileLine::Section) {
            // Only the first section of the name is searched, so meeting any section after
            // it ends the search.
            if (inSection)
                return {};
            inSection = sameProfileName(parsed.name, section);
        } else if (parsed.kind == ProfileLine::Entry && inSection &&
                   sameProfileName(parsed.name, key)) {
            return parsed.value.toString();
        }
    }
    return {};
}

} // namespace

ProfileEncoding profileEncoding(QByteArrayView bytes)
{
    if (startsWith(bytes, "\xFF\xFE"))
        return ProfileEncoding::Utf16LE;
    if (startsWith(bytes, "\xFE\xFF"))
        return ProfileEncoding::Utf16BE;
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        return ProfileEncoding::Utf8;
    return ProfileEncoding::Gbk;
}

qsizetype byteOrderMarkSize(ProfileEncoding encoding)
{
    switch (encoding) {
    case ProfileEncoding::Utf8:
        return 3;
    case ProfileEncoding::Utf16LE:
    case ProfileEncoding::Utf16BE:
        return 2;
    case ProfileEncoding::Gbk:
        break;
    }
    return 0;
}

ProfileLineSplitter::ProfileLineSplitter(QByteArrayView body, ProfileEncoding encoding)
    : m_body(body),
      m_unit(encoding == ProfileEncoding::Utf16LE || encoding == ProfileEncoding::Utf16BE ? 2 : 1),
      m_bigEndian(encoding == ProfileEncoding::Utf16BE)
{
}

qsizetype ProfileLineSplitter::unitAt(qsizetype pos) const
{
    if (m_unit == 1)
        return uchar(m_body[pos]);
    const uchar first = uchar(m_body[pos]);
    const uchar second = uchar(m_body[pos + 1]);
    return m_bigEndian ? (first << 8 | second) : (second << 8 | first);
}

// The next place of `byte` from the current line on, or the end of the body.
qsizetype ProfileLineSplitter::findByte(char byte)
{
    const char *from = m_body.data() + m_pos;
    const void *found = std::memchr(from, byte, size_t(m_body.size() - m_pos));
    const qsizetype at = found ? m_pos + (static_cast<const char *>(found) - from) : m_body.size();
    m_scanned += qMin(at + 1, m_body.size()) - m_pos;
    return at;
}

bool ProfileLineSplitter::next(QByteArrayView &line, QStringView &end)
{
    if (m_pos >= m_body.size())
        return false;
    const qsizetype start = m_pos;
    // Whole units only: an odd last byte of UTF-16 stays with the last line's text.
    const qsizetype last = m_body.size() - m_unit;
    qsizetype at = start;
    if (m_unit == 1) {
        // Searching for the bytes is much faster than looking at each in turn. Each kind of
        // line end is searched for again only once the one found has been passed: a file
        // with only one kind would otherwise be searched to its end for the other kind at
        // every line, which makes reading a map of a few MB take seconds.
        if (m_nextLf < start)
            m_nextLf = findByte('\n');
        if (m_nextCr < start)
            m_nextCr = findByte('\r');
        at = qMin(m_nextLf, m_nextCr);
    } else {
        while (at <= last && unitAt(at) != u'\n' && unitAt(at) != u'\r')
            at += m_unit;
        if (at > last)
            at = m_body.size();
        m_scanned += qMin(at + m_unit, m_body.size()) - start;
    }
    line = m_body.sliced(start, at - start);
    if (at >= m_body.size()) {
        end = {};
        m_pos = m_body.size();
    } else if (unitAt(at) == u'\r' && at + m_unit <= last && unitAt(at + m_unit) == u'\n') {
        end = u"\r\n";
        m_pos = at + 2 * m_unit;
    } else {
        end = unitAt(at) == u'\r' ? QStringView(u"\r") : QStringView(u"\n");
        m_pos = at + m_unit;
    }
    return true;
}

ProfileLineDecoder::ProfileLineDecoder(ProfileEncoding encoding)
    : m_decoder(utfDecoderFor(encoding)),
      m_gbk(encoding == ProfileEncoding::Gbk ? std::make_unique<GbkDecoder>() : nullptr)
{
}

QString ProfileLineDecoder::decode(QByteArrayView line)
{
    QString text;
    decodeInto(line, text);
    return text;
}

void ProfileLineDecoder::decodeInto(QByteArrayView line, QString &text)
{
    if (m_gbk) {
        m_gbk->decodeInto(line, text);
        return;
    }
    // Decoded into the storage the text already has: a big file has many lines.
    text.resize(std::max(m_decoder.requiredSpace(line.size()), line.size()) + 4);
    QChar *const begin = text.data();
    text.resize(m_decoder.appendToBuffer(begin, line) - begin);
}

QString decodeProfileText(QByteArrayView bytes)
{
    const ProfileEncoding encoding = profileEncoding(bytes);
    ProfileLineSplitter lines(bytes.sliced(byteOrderMarkSize(encoding)), encoding);
    ProfileLineDecoder decoder(encoding);
    QString text;
    text.reserve(bytes.size());
    QByteArrayView line;
    QStringView end;
    QString decoded;
    while (lines.next(line, end)) {
        decoder.decodeInto(line, decoded);
        text += decoded;
        text += end;
    }
    return text;
}

ProfileLine parseProfileLine(QStringView line)
{
    ProfileLine parsed;
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    if (start == line.size() || line[start] == u';')
        return parsed;
    if (line[start] == u'[') {
        const qsizetype close = line.lastIndexOf(u']');
        if (close > start) {
            parsed.kind = ProfileLine::Section;
            parsed.name = trimmedBlanks(line.sliced(start + 1, close - start - 1));
            return parsed;
        }
        // Without a closing bracket the line is read as an entry like any other.
    }
    const qsizetype equals = line.indexOf(u'=', start);
    if (equals < 0)
        return parsed;
    parsed.kind = ProfileLine::Entry;
    parsed.name = trimmedBlanks(line.sliced(start, equals - start));
    QStringView value = line.sliced(equals + 1);
    if (const qsizetype nul = value.indexOf(QChar(u'\0')); nul >= 0)
        value = value.first(nul);
    parsed.value = unquoted(trimmedBlanks(value));
    return parsed;
}

// Case folding maps each character to one character, so names of different length never
// match and the costlier comparison is left for the few that might.
bool sameProfileName(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString readProfileString(QStringView text, QStringView section, QStringView key)
{
    TextLines lines(text);
    return findValue(lines, section, key);
}

QString readProfileFile(QByteArrayView bytes, QStringView section, QStringView key)
{
    FileLines lines(bytes);
    return findValue(lines, section, key);
}

ProfileListing listProfile(QByteArrayView bytes)
{
    FileLines lines(bytes);
    ProfileListing listing;
    listing.encoding = lines.encoding();
    QStringView line;
    int number = 0;
    while (lines.next(line)) {
        ++number;
        if (const qsizetype bad = line.count(QChar(replacement)))
            listing.undecodable.append({number, bad});
        const ProfileLine parsed = parseProfileLine(line);
        if (parsed.kind == ProfileLine::Section)
            listing.sections.append({parsed.name.toString(), number});
        else if (parsed.kind == ProfileLine::Entry)
            listing.entries.append({int(listing.sections.size()) - 1, parsed.name.toString(),
                                    parsed.value.toString(), number});
    }
    return listing;
}

} // namespace nav
