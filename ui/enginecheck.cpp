#include "enginecheck.h"

#include "appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <utility>

#ifdef Q_OS_LINUX
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(Q_OS_MACOS) && QT_CONFIG(framework)
#include <CoreFoundation/CoreFoundation.h>
#endif

using namespace Qt::StringLiterals;

namespace ui {

QString reinstallNotice()
{
    return QStringLiteral("页面视图无法启动，课程页面暂时不能显示。\n请重新安装本程序。");
}

EngineProblem pagesProblem()
{
    const QString folder = app::dataDir() + u"data";
    if (QFileInfo(folder).isDir())
        return {};
    return {u"the folder of the course pages is missing: "_s + folder,
            QStringLiteral("课程页面所在的 data 文件夹缺失，课程页面暂时不能显示。\n"
                           "请重新安装本程序。")};
}

namespace {

// Where the engine looks for its helper program and its resources, in the order it looks:
// it takes the first place that has them and ends the program when none has.
#if defined(Q_OS_MACOS) && QT_CONFIG(framework)
QString engineFramework()
{
    CFBundleRef bundle =
        CFBundleGetBundleWithIdentifier(CFSTR("org.qt-project.Qt.QtWebEngineCore"));
    if (!bundle)
        return {};
    CFURLRef url = CFBundleCopyBundleURL(bundle);
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    const QString folder = QString::fromCFString(path);
    CFRelease(path);
    CFRelease(url);
    return folder;
}
#endif

QStringList helperPlaces()
{
    // Set, the variable is the only place looked at.
    if (const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
        !fromEnvironment.isEmpty())
        return {fromEnvironment};
    QString name = QStringLiteral("QtWebEngineProcess");
#ifdef Q_OS_WIN
    if (QLibraryInfo::isDebugBuild())
        name += u'd';
    name += u".exe";
#endif
    QStringList places;
#if defined(Q_OS_MACOS) && QT_CONFIG(framework)
    places << engineFramework() + u"/Helpers/" + name + u".app/Contents/MacOS/" + name;
#else
    places << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + name
           << QLibraryInfo::path(QLibraryInfo::BinariesPath) + u'/' + name;
#endif
    places << QCoreApplication::applicationDirPath() + u'/' + name;
    return places;
}

QStringList resourcePlaces()
{
    if (const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
        !fromEnvironment.isEmpty())
        return {fromEnvironment};
    QStringList places;
#if defined(Q_OS_MACOS) && QT_CONFIG(framework)
    places << engineFramework() + u"/Resources";
#endif
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    places << data + u"/resources" << data << QCoreApplication::applicationDirPath()
           << QDir::homePath() + u"/." + QCoreApplication::applicationName();
    return places;
}

QString helperProblem()
{
    const QStringList places = helperPlaces();
    for (const QString &place : places) {
        const QFileInfo helper(place);
        if (!helper.exists())
            continue;
        // The engine takes the first that exists; one it cannot run leaves every page blank.
        if (!helper.isFile() || !helper.isExecutable())
            return u"the page engine's helper program cannot be run: "_s + place;
        return {};
    }
    return u"the page engine's helper program is missing: "_s + places.join(u", ");
}

QString resourcesProblem()
{
    const QStringList places = resourcePlaces();
    for (const QString &place : places) {
        if (!QFileInfo::exists(place + u"/qtwebengine_resources.pak"))
            continue;
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        // Qt's own builds for these systems bring their ICU data with the resources.
        if (!QFileInfo::exists(place + u"/icudtl.dat"))
            return u"the page engine's ICU data is missing in "_s + place;
#endif
        return {};
    }
    return u"the page engine's resources are missing: "_s + places.join(u", ");
}

#ifdef Q_OS_LINUX
bool canMakeFileIn(const QByteArray &folder)
{
    QByteArray name = folder + "/.lumora-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    ::unlink(name.constData());
    ::close(fd);
    return true;
}

// The engine keeps the memory it shares between its processes in files under /dev/shm and
// dies when it cannot make them there. Told to, it uses the temporary folder instead.
QString sharedMemoryProblem()
{
    if (canMakeFileIn("/dev/shm"))
        return {};
    const QByteArray temporary =
        qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    if (!canMakeFileIn(temporary))
        return u"neither /dev/shm nor the temporary folder takes a file"_s;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-dev-shm-usage"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                QByteArray(flags + " --disable-dev-shm-usage").trimmed());
    return {};
}
// What the engine takes of the system, measured here with the start page shown: some 40 threads
// and processes of its own (24 threads in the program, 16 in its helpers), and 2.5 GB of
// address space in the program. Where it cannot have them, the engine ends the whole program
// (a thread it cannot start is a fatal error to it), so the page view asks first.
constexpr long long EngineTasks = 64;
constexpr long long EngineAddressSpace = 3LL << 30;

// How many threads and processes the user the program runs as has, counted as the system
// counts them against the user's limit (by the real user id).
long long tasksOfThisUser()
{
    const QByteArray self = QByteArray::number(::getuid());
    long long tasks = 0;
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile status(it.next() + u"/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        bool ours = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Uid:"))
                ours = line.mid(4).simplified().split(' ').value(0) == self;
            else if (ours && line.startsWith("Threads:"))
                tasks += line.mid(8).trimmed().toLongLong();
        }
    }
    return tasks;
}

// The threads of the whole system, which the user's own cannot exceed: asked first, as it is
// one small file where counting the user's own reads the process table.
long long tasksOfTheSystem()
{
    QFile loadavg(u"/proc/loadavg"_s);
    if (!loadavg.open(QIODevice::ReadOnly))
        return -1;
    // "0.20 0.18 0.12 1/80 11206": the fourth field is running/all.
    return loadavg.readAll().split(' ').value(3).split('/').value(1).toLongLong();
}

QString systemLimitProblem()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<long long>(limit.rlim_cur) < EngineAddressSpace)
        return u"the program's address space is limited to %1 MB (ulimit -v), and the page "
               u"engine needs %2 MB"_s.arg(limit.rlim_cur >> 20)
                   .arg(EngineAddressSpace >> 20);
    // The system does not hold root to the limit of processes.
    if (::getuid() == 0 || ::getrlimit(RLIMIT_NPROC, &limit) != 0 ||
        limit.rlim_cur == RLIM_INFINITY)
        return {};
    const auto allowed = static_cast<long long>(limit.rlim_cur);
    const long long system = tasksOfTheSystem();
    if (system >= 0 && system + EngineTasks <= allowed)
        return {};
    const long long own = tasksOfThisUser();
    if (own + EngineTasks <= allowed)
        return {};
    return u"the user's threads and processes are limited to %1 (ulimit -u), %2 of them in "
           u"use, and the page engine needs %3 more"_s.arg(allowed)
               .arg(own)
               .arg(EngineTasks);
}

QString systemLimitNotice()
{
    return QStringLiteral("系统为本程序设定的进程数或内存限制过低，页面视图无法启动，"
                          "课程页面暂时不能显示。\n请放宽这些限制后再启动本程序。");
}
#endif

// The names of the switches the engine takes from QTWEBENGINE_CHROMIUM_FLAGS, read as the
// engine reads them: words apart at spaces, where quotes keep spaces inside a word and are
// dropped; a switch is a word after "--" or "-", its value after '='; a lone "--" ends them.
QStringList engineSwitches()
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == u' ' && !quoted) {
            if (inWord)
                words << std::exchange(word, {});
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;

    QStringList names;
    for (const QString &each : std::as_const(words)) {
        if (each == u"--")
            break;
        const qsizetype dashes = each.startsWith(u"--") ? 2 : each.startsWith(u'-') ? 1 : 0;
        if (dashes == 0 || each.size() == dashes)
            continue;
        names << each.mid(dashes).section(u'=', 0, 0);
    }
    return names;
}

// Whether the engine refuses to run as the user the program runs as while its sandbox is on.
// On Linux it refuses root and ends the process; on other systems it runs for anyone.
bool engineRefusesThisUser()
{
#ifdef Q_OS_LINUX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

QString sandboxProblem()
{
    if (!engineRefusesThisUser() || engineSandboxOff())
        return {};
    return u"the page engine does not run as root with its sandbox on; start the program as "
           u"a normal user, or with QTWEBENGINE_DISABLE_SANDBOX=1 at your own risk"_s;
}

QString rootNotice()
{
    return QStringLiteral("页面视图无法以管理员（root）身份运行，课程页面暂时不能显示。\n"
                          "请以普通用户身份启动本程序；\n"
                          "或者设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1 后再启动，\n"
                          "但这会关闭页面视图的安全沙箱，风险自负。");
}

} // namespace

bool engineSandboxOff()
{
    // Set at all, even empty, the variable turns the sandbox off: the engine asks no more.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    // Run in one process, the engine starts no sandboxed helper at all.
    const QStringList names = engineSwitches();
    return names.contains(u"no-sandbox"_s) || names.contains(u"single-process"_s);
}

EngineProblem prepareEngine()
{
    if (QString cause = helperProblem(); !cause.isEmpty())
        return {cause, reinstallNotice()};
    if (QString cause = resourcesProblem(); !cause.isEmpty())
        return {cause, reinstallNotice()};
    if (QString cause = sandboxProblem(); !cause.isEmpty())
        return {cause, rootNotice()};
#ifdef Q_OS_LINUX
    if (QString cause = sharedMemoryProblem(); !cause.isEmpty())
        return {cause, reinstallNotice()};
    if (QString cause = systemLimitProblem(); !cause.isEmpty())
        return {cause, systemLimitNotice()};
#endif
    return {};
}

} // namespace ui
