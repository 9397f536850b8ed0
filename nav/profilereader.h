#pragma once

#include "gbk.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <memory>

namespace nav {

// How the bytes of a profile file are read. A byte-order mark picks UTF-16 (either byte
// order) or UTF-8; without one the bytes are taken as code page 936 (GBK), which is what the
// files we ship and the editors our users have save by default.
enum class ProfileEncoding { Gbk, Utf8, Utf16LE, Utf16BE };

ProfileEncoding profileEncoding(QByteArrayView bytes);
// The length of the byte-order mark that `profileEncoding` found (0 for GBK).
qsizetype byteOrderMarkSize(ProfileEncoding encoding);

// Cuts the bytes of a profile file (after its byte-order mark) into lines at LF, CRLF or a
// lone CR, before anything is decoded. In GBK and UTF-8 a CR or LF byte is never part of a
// longer character, and in UTF-16 the line ends are whole code units, so a damaged byte can
// never swallow the line end after it, whatever the decoder does with it.
class ProfileLineSplitter
{
public:
    ProfileLineSplitter(QByteArrayView body, ProfileEncoding encoding);

    // The next line's bytes without its line end, and the line end as text (empty after the
    // last line when the file does not end with one). False once the bytes are used up.
    bool next(QByteArrayView &line, QStringView &end);

    // The bytes looked at so far in the search for line ends: about twice the bytes split
    // at most, whatever the line ends, as each byte is searched once for LF and once for CR.
    qsizetype bytesScanned() const { return m_scanned; }

private:
    qsizetype unitAt(qsizetype pos) const;
    qsizetype findByte(char byte);

    QByteArrayView m_body;
    qsizetype m_unit;
    bool m_bigEndian;
    qsizetype m_pos = 0;
    // Where the next LF and the next CR byte are, in files of single bytes.
    qsizetype m_nextLf = -1;
    qsizetype m_nextCr = -1;
    qsizetype m_scanned = 0;
};

// Decodes one line's bytes at a time: GBK by the rules of `GbkDecoder`, UTF-8 and UTF-16
// with Qt's decoders. Broken sequences become U+FFFD, and none reaches into the next line.
class ProfileLineDecoder
{
public:
    explicit ProfileLineDecoder(ProfileEncoding encoding);

    QString decode(QByteArrayView line);
    // The same into `text`, reusing its storage.
    void decodeInto(QByteArrayView line, QString &text);

private:
    QStringDecoder m_decoder;
    std::unique_ptr<GbkDecoder> m_gbk;
};

// The text of a profile file as it lies on disk, line by line as above, the line ends kept
// as they are.
QString decodeProfileText(QByteArrayView bytes);

// What one line of a profile text says, by the same rules on every platform:
//  - blanks are spaces, tabs and Ctrl-Z (old editors and CD images end files with one);
//  - blank lines and lines whose first non-blank character is ';' say nothing;
//  - a line whose first non-blank character is '[' and that holds a ']' names a section,
//    from after the '[' to the last ']' (so a name may hold ']'), blanks trimmed;
//  - any other line holding '=' is an entry split at its first '=' (so a value may hold
//    '='); the value ends at a NUL character, blanks around key and value are dropped, and
//    one pair of matching single or double quotes around the whole value is removed;
//  - any other line says nothing either.
struct ProfileLine
{
    enum Kind { Nothing, Section, Entry };
    Kind kind = Nothing;
    QStringView name; // the section's name or the entry's key
    QStringView value;
};
ProfileLine parseProfileLine(QStringView line);

// Section and key names match without regard to the case of letters.
bool sameProfileName(QStringView a, QStringView b);

// The value of `key` in `[section]`, from a profile text or straight from the file's bytes
// (which decodes only as far as the entry). The first matching section and the first
// matching key in it win: a later section of the same name is not searched, and entries
// before the first section belong to none. The whole value comes back, however long. Empty
// when there is no such entry (an empty value reads the same as a missing one); an empty
// key names no entry.
QString readProfileString(QStringView text, QStringView section, QStringView key);
QString readProfileFile(QByteArrayView bytes, QStringView section, QStringView key);

// Everything a profile file holds, in file order, for tools that look at the whole file
// rather than one key. Lines are counted from 1.
struct ProfileListing
{
    struct Section
    {
        QString name;
        int line = 0;
    };
    struct Entry
    {
        int section = -1; // index into `sections`; -1 before the first section
        QString key;
        QString value;
        int line = 0;
    };
    struct Undecodable
    {
        int line = 0;
        qsizetype count = 0; // sequences that became U+FFFD
    };

    ProfileEncoding encoding = ProfileEncoding::Gbk;
    QList<Section> sections;
    QList<Entry> entries;
    QList<Undecodable> undecodable;
};
ProfileListing listProfile(QByteArrayView bytes);

} // namespace nav
