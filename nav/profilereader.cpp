#include "profilereader.h"

#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <climits>
#endif

namespace nav {

namespace {

#ifdef Q_OS_WIN
// Qt on Windows comes without ICU, so the system's own converter does the work.
QString decodeGbk(QByteArrayView bytes)
{
    QString out;
    qsizetype done = 0;
    while (done < bytes.size()) {
        // The converter counts in int. A longer text is cut after a line end, where no
        // double-byte character can be split in two.
        qsizetype piece = bytes.size() - done;
        if (piece > INT_MAX / 2) {
            piece = INT_MAX / 2;
            qsizetype cut = piece;
            while (cut > 0 && bytes[done + cut - 1] != '\n')
                --cut;
            if (cut > 0)
                piece = cut;
        }
        const char *from = bytes.data() + done;
        const int length = int(piece);
        const int wide = MultiByteToWideChar(936, 0, from, length, nullptr, 0);
        const qsizetype at = out.size();
        out.resize(at + wide);
        MultiByteToWideChar(936, 0, from, length, reinterpret_cast<wchar_t *>(out.data() + at),
                            wide);
        done += piece;
    }
    return out;
}
#else
QString decodeGbk(QByteArrayView bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid()) {
        // A Qt built without ICU knows no GBK; ASCII keys and addresses still read right.
        return QString::fromUtf8(bytes);
    }
    QString text = decoder.decode(bytes);
    // A lead byte at the very end waits in the decoder for its partner. A line end
    // completes it as a replacement character, and that line end is then dropped again.
    const QString tail = decoder.decode(QByteArrayView("\n"));
    if (tail.size() > 1)
        text += QStringView(tail).chopped(1);
    return text;
}
#endif

QString decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding order)
{
    QStringDecoder decoder(order, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

bool startsWith(QByteArrayView bytes, QByteArrayView mark)
{
    return bytes.size() >= mark.size() && bytes.first(mark.size()) == mark;
}

constexpr bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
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

// Case folding maps each character to one character, so names of different length never
// match and the costlier comparison is left for the few that might.
bool sameName(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Hands out the lines of a text, breaking at LF, CRLF or a lone CR. The next LF and the
// next CR are each searched for only once they have been passed, so a text with one kind
// of line end is not scanned to its end for the other kind at every line.
class LineReader
{
public:
    explicit LineReader(QStringView text) : m_text(text) {}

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

QStringView unquoted(QStringView value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.sliced(1, value.size() - 2);
    }
    return value;
}

} // namespace

QString decodeProfileText(QByteArrayView bytes)
{
    if (startsWith(bytes, "\xFF\xFE"))
        return decodeUtf16(bytes.sliced(2), QStringConverter::Utf16LE);
    if (startsWith(bytes, "\xFE\xFF"))
        return decodeUtf16(bytes.sliced(2), QStringConverter::Utf16BE);
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    return decodeGbk(bytes);
}

QString readProfileString(QStringView text, QStringView section, QStringView key)
{
    if (key.isEmpty())
        return {};
    LineReader lines(text);
    QStringView line;
    bool inSection = false;
    while (lines.next(line)) {
        qsizetype start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        if (start == line.size() || line[start] == u';')
            continue;
        if (line[start] == u'[') {
            const qsizetype close = line.lastIndexOf(u']');
            if (close > start) {
                // Only the first section of the name is searched, so meeting any section
                // after it ends the search.
                if (inSection)
                    return {};
                inSection =
                    sameName(trimmedBlanks(line.sliced(start + 1, close - start - 1)), section);
                continue;
            }
            // Without a closing bracket the line is read as an entry like any other.
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=', start);
        if (equals < 0)
            continue;
        if (!sameName(trimmedBlanks(line.sliced(start, equals - start)), key))
            continue;
        return unquoted(trimmedBlanks(line.sliced(equals + 1))).toString();
    }
    return {};
}

} // namespace nav
