#include "prefetch.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype FileSize = 1 << 20;
// Larger than the largest file the start's read-ahead asks for.
constexpr qsizetype LargeFileSize = (16 << 20) + 1;

// How many of the file's pages the system holds in memory, or -1 where it cannot tell.
qsizetype residentPages(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    void *map = ::mmap(nullptr, info.st_size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages((info.st_size + page - 1) / page);
    const int result = ::mincore(map, info.st_size, pages.data());
    ::munmap(map, info.st_size);
    if (result != 0)
        return -1;
    qsizetype resident = 0;
    for (unsigned char flags : pages)
        resident += flags & 1;
    return resident;
}

qsizetype pagesOf(qsizetype bytes)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return (bytes + page - 1) / page;
}

// Writes a file of random bytes to disk, then has the system drop it from memory.
bool writeOutOfMemory(const QString &path, qsizetype size = FileSize)
{
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / sizeof(quint32));
    file.write(bytes);
    file.flush();
    ::fsync(file.handle());
    ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
    file.close();
    return true;
}

bool prefetchAndWait(const QStringList &folders)
{
    auto done = std::make_shared<QSemaphore>();
    app::prefetchFolders(folders, [done] { done->release(); });
    return done->tryAcquire(1, 20000);
}

} // namespace

class PrefetchTest : public QObject
{
    Q_OBJECT
private slots:
    void readsTheFilesIntoMemory();
    void loopsAndOddEntries();
    void startupFolders_data();
    void startupFolders();
};

// A cold start's small reads: the files in the folders, in subfolders and behind links (as in
// fontconfig's conf.d) come into memory without the caller reading them.
void PrefetchTest::readsTheFilesIntoMemory()
{
    // Not under /tmp, which may be a file system that never drops anything from memory.
    QTemporaryDir dir(QDir::currentPath() + u"/prefetch-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString top = dir.filePath(u"fonts/fonts.conf"_s);
    const QString inner = dir.filePath(u"fonts/conf.avail/10-sample.conf"_s);
    const QString linked = dir.filePath(u"elsewhere/60-linked.conf"_s);
    const QString large = dir.filePath(u"fonts/large.bin"_s);
    for (const QString &file : {top, inner, linked})
        QVERIFY(writeOutOfMemory(file));
    QVERIFY(writeOutOfMemory(large, LargeFileSize));
    QVERIFY(QDir().mkpath(dir.filePath(u"fonts/conf.d"_s)));
    QVERIFY(QFile::link(linked, dir.filePath(u"fonts/conf.d/60-linked.conf"_s)));
    for (const QString &file : {top, inner, linked, large})
        if (residentPages(file) != 0)
            QSKIP("this file system keeps the test's files in memory: nothing to show");

    QVERIFY(prefetchAndWait({dir.filePath(u"fonts"_s)}));
    for (const QString &file : {top, inner, linked})
        QTRY_COMPARE(residentPages(file), pagesOf(FileSize));
    // Nothing large is read whole on the start's account.
    QCOMPARE(residentPages(large), 0);
}

// Neither a link that loops, nor a folder that is not there, nor a FIFO (whose open would wait
// for a writer) keeps it from ending; what can be read still is.
void PrefetchTest::loopsAndOddEntries()
{
    QTemporaryDir dir(QDir::currentPath() + u"/prefetch-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"a/b/c/file"_s);
    QVERIFY(writeOutOfMemory(file));
    QVERIFY(QFile::link(dir.filePath(u"a"_s), dir.filePath(u"a/b/loop"_s)));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"a/fifo"_s)).constData(), 0600) == 0);
    const bool inMemory = residentPages(file) != 0;

    QVERIFY(prefetchAndWait({dir.filePath(u"missing"_s), dir.filePath(u"a"_s), QString()}));
    if (!inMemory)
        QTRY_COMPARE(residentPages(file), pagesOf(FileSize));
}

void PrefetchTest::startupFolders_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    const QString cache = QDir::homePath() + u"/.cache/fontconfig"_s;
    QTest::newRow("defaults") << QByteArray() << QByteArray()
                              << QStringList{u"/etc/fonts"_s, u"/var/cache/fontconfig"_s, cache}
                              << QStringList();
    QTest::newRow("configuration file named")
        << QByteArray("FONTCONFIG_FILE") << QByteArray("/opt/fonts/local.conf")
        << QStringList{u"/opt/fonts"_s} << QStringList{u"/etc/fonts"_s};
    QTest::newRow("configuration folders named")
        << QByteArray("FONTCONFIG_PATH") << QByteArray("/opt/a::/opt/b")
        << QStringList{u"/opt/a"_s, u"/opt/b"_s} << QStringList{u"/etc/fonts"_s, QString()};
    QTest::newRow("cache home") << QByteArray("XDG_CACHE_HOME") << QByteArray("/srv/cache")
                                << QStringList{u"/srv/cache/fontconfig"_s} << QStringList{cache};
}

// The font configuration where fontconfig looks for it, and the plugin folders of the Qt the
// program runs on.
void PrefetchTest::startupFolders()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    const char *names[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "XDG_CACHE_HOME"};
    QByteArray saved[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        saved[i] = qgetenv(names[i]);
        qunsetenv(names[i]);
    }
    if (!variable.isEmpty())
        qputenv(variable.constData(), value);
    const QStringList folders = app::startupReadFolders();
    for (std::size_t i = 0; i < std::size(names); ++i)
        saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);

    for (const QString &folder : expected)
        QVERIFY2(folders.contains(folder), qUtf8Printable(folder));
    for (const QString &folder : absent)
        QVERIFY2(!folders.contains(folder), qUtf8Printable(folder));
    const QString platforms = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s;
    QVERIFY(folders.contains(platforms));
    QVERIFY(QFileInfo(platforms).isDir());
}

QTEST_GUILESS_MAIN(PrefetchTest)
#include "prefetch_test.moc"
