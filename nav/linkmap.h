#pragma once

#include <QByteArray>
#include <QString>

namespace nav {

// The address the link map beside the program file gives for a tree caption, or empty when
// there is none. The map is looked for and read afresh on every call, so an edited map
// takes effect at the next click; it is only ever opened for reading and is closed again
// before this returns. A map that is not a plain file, or is too big to be one, gives no
// entry and a one-line warning; it never holds up the click.
QString LookupLink(const QString &caption);

// The link map's name beside the program (in a macOS bundle, in its Contents/Resources).
QString linkMapPath();

// A real map is a few KB: every caption of the tree with an address is about 5 KB, and
// even every caption with a value of several thousand characters stays under 1 MB. The cap
// is four times that, and bounds what a click costs when something else has been put in
// the map's place: reading, decoding and searching 4 MB takes about 6 ms on the machine the
// README's figures come from, whichever line ends the file has, and under 50 ms for 4 MB of
// random bytes (bench/linkmap).
constexpr qint64 linkMapSizeCap = 4 * 1024 * 1024;

struct LinkMapFile
{
    enum Status { Read, Missing, NotAFile, TooLarge, Unreadable };
    Status status = Missing;
    QByteArray bytes; // when Read
};

// The bytes of a link map, read without ever blocking or reading without bound: only a
// regular file is opened (a FIFO, a device or a link to one is refused before it is
// opened), and no more than `linkMapSizeCap` bytes are taken.
LinkMapFile readLinkMapFile(const QString &path);

} // namespace nav
