#include "prefetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#ifdef Q_OS_LINUX
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace app {

QStringList startupReadFolders()
{
    QStringList folders;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // fontconfig's own defaults; a configuration named in the environment replaces them.
    const QString configFile = qEnvironmentVariable("FONTCONFIG_FILE");
    const QString configPath = qEnvironmentVariable("FONTCONFIG_PATH");
    if (!configPath.isEmpty())
        folders += configPath.split(u':', Qt::SkipEmptyParts);
    else if (!configFile.isEmpty())
        folders += QFileInfo(configFile).absolutePath();
    else
        folders += QStringLiteral("/etc/fonts");
    folders += QStringLiteral("/var/cache/fontconfig");
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cacheHome.isEmpty())
        cacheHome = QDir::homePath() + QStringLiteral("/.cache");
    folders += cacheHome + QStringLiteral("/fontconfig");
#endif
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const char *kind : {"platforms", "iconengines", "platformthemes", "platforminputcontexts"})
        folders += plugins + u'/' + QLatin1StringView(kind);
    return folders;
}

#ifdef Q_OS_LINUX

namespace {

namespace fs = std::filesystem;

// Deep enough for the font configuration's own folders, short of a link that loops.
constexpr int MaxDepth = 3;
// What the start reads there is small files; a folder named in the environment that holds far
// more, or far larger ones, is not read ahead beyond these.
constexpr std::size_t MaxFiles = 1000;
constexpr std::uintmax_t MaxFileSize = 16 * 1024 * 1024;
// Requests in flight at once: cold, each open first waits for the file's directory entry.
constexpr int Readers = 4;

void collect(const fs::path &folder, int depth, std::vector<fs::path> &files)
{
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::directory_iterator() && files.size() < MaxFiles;
         entries.increment(error)) {
        // Following links: fontconfig's conf.d holds links to the files it reads.
        const fs::path &path = entries->path();
        if (entries->is_regular_file(error)) {
            if (entries->file_size(error) <= MaxFileSize && !error)
                files.push_back(path);
        } else if (depth < MaxDepth && entries->is_directory(error)) {
            collect(path, depth + 1, files);
        }
        error.clear();
    }
}

void readAhead(const fs::path &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Queues the reads and returns; the file is in memory when the program opens it.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

} // namespace

void prefetchFolders(const QStringList &folders, std::function<void()> done)
{
    std::vector<fs::path> roots;
    for (const QString &folder : folders)
        roots.emplace_back(QFile::encodeName(folder).toStdString());
    std::thread([roots = std::move(roots), done = std::move(done)] {
        std::vector<fs::path> files;
        for (const fs::path &root : roots)
            collect(root, 0, files);
        // The readers are joined before this thread ends: they share its list and its count.
        std::atomic<std::size_t> next = 0;
        std::vector<std::thread> readers;
        for (int i = 0; i < Readers; ++i)
            readers.emplace_back([&files, &next] {
                for (std::size_t k; (k = next++) < files.size();)
                    readAhead(files[k]);
            });
        for (std::thread &reader : readers)
            reader.join();
        if (done)
            done();
    }).detach();
}

#else

void prefetchFolders(const QStringList &, std::function<void()> done)
{
    if (done)
        done();
}

#endif

} // namespace app
