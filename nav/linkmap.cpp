#include "linkmap.h"

#include "appdir.h"
#include "profilereader.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace nav {

namespace {

// Opens a file for reading without ever waiting. A FIFO put in the map's place after it was
// looked at would otherwise keep the open waiting for a writer that never comes.
bool openWithoutWaiting(QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
#else
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
#endif
}

LinkMapFile readFile(const QString &path)
{
    // Looked at before opening, because opening a device can already do something.
    const QFileInfo info(path);
    if (!info.exists())
        return {LinkMapFile::Missing, {}};
    if (!info.isFile())
        return {LinkMapFile::NotAFile, {}};
    if (info.size() > linkMapSizeCap)
        return {LinkMapFile::TooLarge, {}};
    QFile file;
    if (!openWithoutWaiting(file, path))
        return {QFileInfo::exists(path) ? LinkMapFile::Unreadable : LinkMapFile::Missing, {}};
    // The file can be swapped between the look and the open: what was opened is looked at
    // again.
    if (file.isSequential())
        return {LinkMapFile::NotAFile, {}};
    LinkMapFile read{LinkMapFile::Read, {}};
    // One byte past the cap tells a file that has grown since from one that has not.
    read.bytes.resize(qMin(file.size(), linkMapSizeCap) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == read.bytes.size()) {
            if (done > linkMapSizeCap)
                return {LinkMapFile::TooLarge, {}};
            read.bytes.resize(qMin<qsizetype>(done * 2, linkMapSizeCap + 1));
        }
        const qint64 got = file.read(read.bytes.data() + done, read.bytes.size() - done);
        if (got < 0)
            return {LinkMapFile::Unreadable, {}};
        if (got == 0)
            break;
        done += got;
    }
    read.bytes.resize(done);
    return read;
}

} // namespace

QString linkMapPath()
{
    return app::dataDir() + u"kc.dll"_s;
}

LinkMapFile readLinkMapFile(const QString &path)
{
    return readFile(path);
}

QString LookupLink(const QString &caption)
{
    const QString path = linkMapPath();
    const LinkMapFile file = readLinkMapFile(path);
    // A missing map is passed over in silence, while the other failures each log one warning.
    switch (file.status) {
    case LinkMapFile::Read:
        return readProfileFile(file.bytes, u"kc", caption);
    case LinkMapFile::Missing:
        break;
    case LinkMapFile::NotAFile:
        qWarning("link map %s is not a plain file; no link read", qUtf8Printable(path));
        break;
    case LinkMapFile::TooLarge:
        qWarning("link map %s is over %lld bytes; no link read", qUtf8Printable(path),
                 linkMapSizeCap);
        break;
    case LinkMapFile::Unreadable:
        qWarning("link map %s cannot be read; no link read", qUtf8Printable(path));
        break;
    }
    return {};
}

} // namespace nav
