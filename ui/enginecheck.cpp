#include "enginecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <utility>

#ifdef Q_OS_LINUX
#include <cstdlib>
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
#endif
    return {};
}

} // namespace ui
