#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace nav {

// The text of a profile file as it lies on disk. A byte-order mark picks UTF-16 (either
// byte order) or UTF-8; without one the bytes are taken as code page 936 (GBK), which is
// what the files we ship and the editors our users have save by default. Broken sequences
// become U+FFFD and never swallow the line end after them.
QString decodeProfileText(QByteArrayView bytes);

// The value of `key` in `[section]` of a profile text, read by the same rules on every
// platform:
//  - lines end at LF, CRLF or a lone CR; blank lines and lines whose first non-blank
//    character is ';' are skipped;
//  - a line whose first non-blank character is '[' and that holds a ']' names a section,
//    from after the '[' to the last ']' (so a name may hold ']'), blanks trimmed;
//  - any other line holding '=' is an entry split at its first '=' (so a value may hold
//    '='); blanks (spaces and tabs) around key and value are dropped, and one pair of
//    matching single or double quotes around the whole value is removed;
//  - section and key names match without regard to the case of letters;
//  - the first matching section and the first matching key in it win: a later section of
//    the same name is not searched, and entries before the first section belong to none.
// The whole value comes back, however long. Empty when there is no such entry (an empty
// value reads the same as a missing one); an empty key names no entry.
QString readProfileString(QStringView text, QStringView section, QStringView key);

} // namespace nav
