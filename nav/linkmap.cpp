/*
 * Answers a click by reading the whole link map into memory and handing its bytes to the profile
 * reader. LookupLink asks linkMapPath for the place, takes status and bytes from readLinkMapFile,
 * and searches section "kc" only when the status is Read; the other outcomes end in an empty
 * string. On Unix the file is read with system calls and judged both before and after it is
 * opened, elsewhere QFileInfo and QFile do the work. Either way bytes come back only with status
 * Read and never exceed linkMapSizeCap. Nothing is kept between calls.
 */
#include "linkmap.h"

#include "appdir.h"
#include "profilereader.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace nav {

namespace {

#ifdef Q_OS_UNIX
// Judges both the path and, later, the opened descriptor, so the two looks apply the same limits.
// A size of exactly linkMapSizeCap still passes.
LinkMapFile::Status statusOf(const struct stat &info)
{
    if (!S_ISREG(info.st_mode))
        return LinkMapFile::NotAFile;
    if (info.st_size > linkMapSizeCap)
        return LinkMapFile::TooLarge;
    return LinkMapFile::Read;
}

LinkMapFile readFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // Looked at before opening, because opening a device can already do something.
    if (::stat(name.constData(), &info) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? LinkMapFile::Missing
                                                    : LinkMapFile::Unreadable,
                {}};
    if (const LinkMapFile::Status status = statusOf(info); status != LinkMapFile::Read)
        return {status, {}};
    // The file can be swapped between the look and the open: opening without blocking and
    // looking again at what was opened keeps a FIFO put there in between from stopping us.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? LinkMapFile::Missing : LinkMapFile::Unreadable, {}};
    LinkMapFile file;
    // Refills `info` from the descriptor, so the size used below belongs to the file that was
    // opened, not to the one seen at the path.
    file.status = ::fstat(fd, &info) == 0 ? statusOf(info) : LinkMapFile::Unreadable;
    if (file.status == LinkMapFile::Read) {
        // One byte past the cap tells a file that has grown since from one that has not.
        file.bytes.resize(qsizetype(info.st_size) + 1);
        qsizetype done = 0;
        // A file of 5000 bytes gets a buffer of 5001: one read fills 5000, and the next, with one
        // byte of room, returns 0 and ends the loop. If the file has grown, the buffer fills up
        // and doubles, to at most one byte past the cap; filling that byte means TooLarge.
        for (;;) {
            if (done == file.bytes.size()) {
                if (done > linkMapSizeCap) {
                    file.status = LinkMapFile::TooLarge;
                    break;
                }
                file.bytes.resize(qMin<qsizetype>(done * 2, linkMapSizeCap + 1));
            }
            const ssize_t got =
                ::read(fd, file.bytes.data() + done, size_t(file.bytes.size() - done));
            // A signal interrupted the call before it took any bytes, so the same read is tried
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                file.status = LinkMapFile::Unreadable;
                break;
            }
            if (got == 0)
                break;
            done += got;
        }
        // Cuts off the unused room, or drops a partial read, so bytes are never returned with a
        // failure status.
        file.bytes.resize(file.status == LinkMapFile::Read ? done : 0);
    }
    ::close(fd);
    return file;
}
#else
LinkMapFile readFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {LinkMapFile::Missing, {}};
    if (!info.isFile())
        return {LinkMapFile::NotAFile, {}};
    if (info.size() > linkMapSizeCap)
        return {LinkMapFile::TooLarge, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {LinkMapFile::Unreadable, {}};
    LinkMapFile read;
    // Asking for one byte past the cap shows whether the file outgrew it after the size was
    // checked.
    read.bytes = file.read(linkMapSizeCap + 1);
    // A failed read also yields an empty array, so only error() tells it from an empty file.
    if (file.error() != QFileDevice::NoError)
        return {LinkMapFile::Unreadable, {}};
    if (read.bytes.size() > linkMapSizeCap)
        return {LinkMapFile::TooLarge, {}};
    read.status = LinkMapFile::Read;
    return read;
}
#endif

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
