#include "readahead.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype FileSize = 1 << 20;
// Larger than the largest file read from a folder, smaller than a listed library may be.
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

// Whether the file was read into memory. Not every page need still be there when the test
// looks: this machine's kernel was seen to drop a quarter of a file it had just read. A file
// that was not read, or only its first pages, has none or next to none.
bool readIn(const QString &path, qsizetype bytes)
{
    return residentPages(path) >= pagesOf(bytes) * 3 / 4;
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

// Has the system drop a file from memory once more, just before it is looked at: this machine's
// kernel was seen to bring a page of a fresh file back in between.
void dropFromMemory(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &item : list)
        out.push_back(QFile::encodeName(item).toStdString());
    return out;
}

QStringList fromStd(const std::vector<std::string> &list)
{
    QStringList out;
    for (const std::string &item : list)
        out << QFile::decodeName(QByteArray::fromStdString(item));
    return out;
}

QSet<QString> canonical(const QStringList &paths)
{
    QSet<QString> out;
    for (const QString &path : paths)
        out << QFileInfo(path).canonicalFilePath();
    return out;
}

// Sets environment variables for one test row and puts them back after.
class Environment
{
public:
    explicit Environment(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            m_saved.append({name, qgetenv(name)});
            qunsetenv(name);
        }
    }
    ~Environment()
    {
        for (const auto &[name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

private:
    QList<std::pair<const char *, QByteArray>> m_saved;
};

} // namespace

class ReadAheadTest : public QObject
{
    Q_OBJECT
private slots:
    void listHasWhatTheLoaderLoads();
    void readList_data();
    void readList();
    void readsTheFilesIntoMemory();
    void oddEntries();
    void readsInAProcessOfItsOwn();
    void platformPlugins_data();
    void platformPlugins();
    void fontconfigFolders_data();
    void fontconfigFolders();
};

// What the dynamic loader itself resolves for a file (ldd), as paths without links.
QSet<QString> resolvedBy(const QString &file)
{
    QProcess ldd;
    ldd.start(u"ldd"_s, {file});
    if (!ldd.waitForFinished(30000) || ldd.exitCode() != 0)
        return {};
    QStringList resolved;
    static const QRegularExpression line(u"(?:=> )?(/\\S+) \\(0x"_s);
    for (const auto &match : line.globalMatch(QString::fromLocal8Bit(ldd.readAllStandardOutput())))
        resolved << match.captured(1);
    return canonical(resolved);
}

// Catches a list that misses a library the module loads, names one that nothing the window
// loads needs, or puts a platform plugin's libraries where every start reads them: the list
// made with the module is compared with what the dynamic loader resolves (ldd) for the module
// and for the plugins the window loads. What the launcher has loaded itself before it reads
// the list (the C and C++ runtimes) is in memory by then, and not listed.
void ReadAheadTest::listHasWhatTheLoaderLoads()
{
    const auto list = app::readahead::readList(LUMORA_READAHEAD_LIST, {});
    const QStringList listed = fromStd(list.files);
    const QSet<QString> always = canonical(listed);
    const QSet<QString> module = resolvedBy(QStringLiteral(LUMORA_MODULE));
    const QSet<QString> launcher = resolvedBy(QStringLiteral(LUMORA_LAUNCHER_FILE));
    QVERIFY(module.size() > 10 && launcher.size() >= 3);
    QSet<QString> missing = module - launcher - always;
    QVERIFY2(missing.isEmpty(), qUtf8Printable(QStringList(missing.values()).join(u' ')));

    QSet<QString> needed = module;
    QStringList plugins;
    for (const QString &file : listed) {
        if (file.contains(u"/iconengines/"_s) || file.contains(u"/platforminputcontexts/"_s)) {
            plugins << file;
            needed += canonical({file}) + resolvedBy(file);
        }
    }
    QVERIFY(std::any_of(plugins.begin(), plugins.end(), [](const QString &f) {
        return f.endsWith(u"/iconengines/libqsvgicon.so"_s);
    }));
    QSet<QString> extra = always - needed;
    QVERIFY2(extra.isEmpty(), qUtf8Printable(QStringList(extra.values()).join(u' ')));
    QVERIFY(!always.contains(QFileInfo(QStringLiteral(LUMORA_MODULE)).canonicalFilePath()));
    for (const QString &file : listed)
        QVERIFY2(!file.contains(u"/platforms/"_s) && !file.contains(u"WebEngine"_s),
                 qUtf8Printable(file));
    const QStringList folders = fromStd(list.folders);
    QVERIFY(std::any_of(folders.begin(), folders.end(), [](const QString &f) {
        return f.endsWith(u"/platforms"_s) && QFileInfo(f).isDir();
    }));

    // A platform's section brings its plugin and what only it needs.
    const QStringList x11 =
        fromStd(app::readahead::readList(LUMORA_READAHEAD_LIST, {"libqxcb.so"}).files);
    const auto plugin = std::find_if(x11.begin(), x11.end(), [](const QString &f) {
        return f.endsWith(u"/platforms/libqxcb.so"_s);
    });
    QVERIFY(plugin != x11.end());
    missing = resolvedBy(*plugin) - launcher - canonical(x11);
    QVERIFY2(missing.isEmpty(), qUtf8Printable(QStringList(missing.values()).join(u' ')));
}

void ReadAheadTest::readList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");

    const QByteArray header = "lumora read-ahead 1\n";
    QTest::newRow("files, a folder, the chosen section")
        << header + "/a.so\n/plugins/\n[libqxcb.so]\n/x.so\n[libqoffscreen.so]\n/o.so\n"
        << QStringList{u"/a.so"_s, u"/x.so"_s} << QStringList{u"/plugins"_s};
    QTest::newRow("not such a list")
        << QByteArray("/a.so\n/b.so\n") << QStringList() << QStringList();
    QTest::newRow("later version")
        << QByteArray("lumora read-ahead 2\n/a.so\n") << QStringList() << QStringList();
    QTest::newRow("relative, empty and odd lines left out")
        << header + "a.so\n\n/\n[]\n/b.so\n[libqxcb.so\n/c.so"
        << QStringList{u"/b.so"_s, u"/c.so"_s} << QStringList();
    QByteArray many = header;
    for (int i = 0; i < 1500; ++i)
        many += "/lib/" + QByteArray::number(i) + ".so\n";
    QStringList first;
    for (std::size_t i = 0; i < app::readahead::MaxFiles; ++i)
        first << u"/lib/%1.so"_s.arg(i);
    QTest::newRow("no more than the limit") << many << first << QStringList();
}

void ReadAheadTest::readList()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile list(dir.filePath(u"list"_s));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(text);
    list.close();
    const auto read =
        app::readahead::readList(QFile::encodeName(list.fileName()).toStdString(), {"libqxcb.so"});
    QCOMPARE(fromStd(read.files), files);
    QCOMPARE(fromStd(read.folders), folders);
}

// A cold start: the listed files, and the files in the folders, in subfolders and behind
// links (as in fontconfig's conf.d), come into memory without the caller reading them. A large
// file in a folder is left alone; a large listed one, as libraries are, is read. The start is
// told cold before and warm after.
void ReadAheadTest::readsTheFilesIntoMemory()
{
    // Not under /tmp, which may be a file system that never drops anything from memory.
    QTemporaryDir dir(QDir::currentPath() + u"/readahead-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString listed = dir.filePath(u"lib/libsample.so"_s);
    const QString listedLarge = dir.filePath(u"lib/libsample-large.so"_s);
    const QString top = dir.filePath(u"fonts/fonts.conf"_s);
    const QString inner = dir.filePath(u"fonts/conf.avail/10-sample.conf"_s);
    const QString linked = dir.filePath(u"elsewhere/60-linked.conf"_s);
    const QString large = dir.filePath(u"fonts/large.bin"_s);
    for (const QString &file : {listed, top, inner, linked})
        QVERIFY(writeOutOfMemory(file));
    for (const QString &file : {listedLarge, large})
        QVERIFY(writeOutOfMemory(file, LargeFileSize));
    QVERIFY(QDir().mkpath(dir.filePath(u"fonts/conf.d"_s)));
    QVERIFY(QFile::link(linked, dir.filePath(u"fonts/conf.d/60-linked.conf"_s)));
    for (const QString &file : {listed, listedLarge, top, inner, linked, large})
        if (residentPages(file) != 0)
            QSKIP("this file system keeps the test's files in memory: nothing to show");

    dropFromMemory(listed);
    QVERIFY(!app::readahead::inMemory(toStd({dir.filePath(u"missing"_s), dir.path(), listed})));
    app::readahead::readFiles(toStd({listed, listedLarge}), toStd({dir.filePath(u"fonts"_s)}));
    QVERIFY(app::readahead::inMemory(toStd({dir.filePath(u"missing"_s), dir.path(), listed})));
    for (const QString &file : {listed, top, inner, linked})
        QVERIFY2(readIn(file, FileSize), qUtf8Printable(file));
    QVERIFY(readIn(listedLarge, LargeFileSize));
    QCOMPARE(residentPages(large), 0);
}

// Neither a link that loops, nor a folder or file that is not there, nor a FIFO (whose open
// would wait for a writer) listed or in a folder, nor a folder listed as a file keeps the
// reading from ending; what can be read still is.
void ReadAheadTest::oddEntries()
{
    QTemporaryDir dir(QDir::currentPath() + u"/readahead-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"a/b/c/file"_s);
    const QString listed = dir.filePath(u"listed"_s);
    QVERIFY(writeOutOfMemory(file));
    QVERIFY(writeOutOfMemory(listed));
    QVERIFY(QFile::link(dir.filePath(u"a"_s), dir.filePath(u"a/b/loop"_s)));
    const QString fifo = dir.filePath(u"a/fifo"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const bool inMemory = residentPages(file) != 0 || residentPages(listed) != 0;

    app::readahead::readFiles(toStd({fifo, dir.filePath(u"missing"_s), dir.path(), listed}),
                              toStd({dir.filePath(u"missing"_s), dir.filePath(u"a"_s), QString()}));
    if (inMemory)
        QSKIP("this file system keeps the test's files in memory: it ended, nothing more to show");
    QVERIFY(readIn(file, FileSize));
    QVERIFY(readIn(listed, FileSize));
}

// Where a link in /proc leads, as the kernel puts it ("pipe:[…]" for a pipe).
QByteArray linkOf(const QString &path)
{
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// The processes that read ahead for this test program (a fork of it, so its own file), whether
// left from an earlier run or not; the real program's readers, which other tests may start at
// the same time, have the program's file.
QSet<pid_t> readerProcesses()
{
    QSet<pid_t> readers;
    const QByteArray self = linkOf(u"/proc/self/exe"_s);
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(u"/proc/%1/stat"_s.arg(entry));
        if (number && stat.open(QIODevice::ReadOnly) &&
            stat.readAll().contains("(lumora-reader)") &&
            linkOf(u"/proc/%1/exe"_s.arg(entry)) == self)
            readers << pid;
    }
    return readers;
}

// The launcher goes on at once while another process reads, which it need not wait for: it
// is no child of the caller's, and it holds none of the caller's files open, so whoever reads
// the program's output sees it end when the program does, not when the reading does.
void ReadAheadTest::readsInAProcessOfItsOwn()
{
    QTemporaryDir dir(QDir::currentPath() + u"/readahead-XXXXXX"_s);
    QVERIFY(dir.isValid());
    // Enough to read that the reader is still at it when the caller looks.
    QStringList files;
    for (int i = 0; i < 96; ++i) {
        files << dir.filePath(u"lib/lib%1.so"_s.arg(i));
        QVERIFY(writeOutOfMemory(files.last(), 2 * FileSize));
    }
    if (residentPages(files.first()) != 0 || residentPages(files.last()) != 0)
        QSKIP("this file system keeps the test's files in memory: nothing to show");
    int output[2];
    QCOMPARE(::pipe(output), 0);
    const int savedOut = ::dup(STDOUT_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[1]);

    const QSet<pid_t> before = readerProcesses();
    app::readahead::readInBackground(toStd(files), {});
    // It names itself once its files are in order.
    QSet<pid_t> started;
    QTRY_VERIFY((started = readerProcesses() - before).size() == 1);
    const pid_t reader = *started.begin();
    // Its standard streams lead nowhere, and it has no other file of the caller's open: none of
    // its descriptors is the pipe.
    const QByteArray pipe = linkOf(u"/proc/self/fd/%1"_s.arg(output[0]));
    QByteArrayList open;
    const QString fds = u"/proc/%1/fd"_s.arg(reader);
    for (const QString &fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::System))
        open << linkOf(fds + u'/' + fd);
    const QByteArray out = linkOf(fds + u"/1"_s);

    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    QCOMPARE(out, QByteArray("/dev/null"));
    QVERIFY(pipe.startsWith("pipe:"));
    QVERIFY2(!open.contains(pipe), open.join(' ').constData());
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), pid_t(-1));
    QCOMPARE(errno, ECHILD);
    // The pipe has no writer left (end of file, where a writer would leave it empty), though
    // the reader is still at it.
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    char byte;
    QCOMPARE(::read(output[0], &byte, 1), ssize_t(0));
    ::close(output[0]);
    QTRY_VERIFY_WITH_TIMEOUT(readIn(files.last(), 2 * FileSize), 30000);
}

void ReadAheadTest::platformPlugins_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<QStringList>("plugins");

    QTest::newRow("X11 desktop") << QByteArray() << QByteArray("x11")
                                 << QStringList{u"libqxcb.so"_s};
    QTest::newRow("Wayland desktop")
        << QByteArray() << QByteArray("wayland")
        << QStringList{u"libqwayland-egl.so"_s, u"libqwayland-generic.so"_s, u"libqxcb.so"_s};
    QTest::newRow("chosen") << QByteArray("offscreen") << QByteArray("wayland")
                            << QStringList{u"libqoffscreen.so"_s};
    QTest::newRow("chosen with options and a fallback")
        << QByteArray("xcb:nograb;wayland") << QByteArray()
        << QStringList{u"libqxcb.so"_s, u"libqwayland-egl.so"_s, u"libqwayland-generic.so"_s};
    QTest::newRow("no path from outside")
        << QByteArray("../../evil") << QByteArray() << QStringList();
}

// The platform plugin a start loads, chosen as Qt chooses it.
void ReadAheadTest::platformPlugins()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, session);
    QFETCH(QStringList, plugins);
    Environment environment{"QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    if (!session.isEmpty())
        qputenv("XDG_SESSION_TYPE", session);
    QCOMPARE(fromStd(app::readahead::platformPlugins()), plugins);
}

void ReadAheadTest::fontconfigFolders_data()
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

// The font configuration where fontconfig looks for it.
void ReadAheadTest::fontconfigFolders()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    Environment environment{"FONTCONFIG_FILE", "FONTCONFIG_PATH", "XDG_CACHE_HOME"};
    if (!variable.isEmpty())
        qputenv(variable.constData(), value);
    const QStringList folders = fromStd(app::readahead::fontconfigFolders());
    for (const QString &folder : expected)
        QVERIFY2(folders.contains(folder), qUtf8Printable(folder));
    for (const QString &folder : absent)
        QVERIFY2(!folders.contains(folder), qUtf8Printable(folder));
}

QTEST_GUILESS_MAIN(ReadAheadTest)
#include "readahead_test.moc"
