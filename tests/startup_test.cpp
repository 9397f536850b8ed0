#include "session.h"
#include "urls.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <optional>
#include <utility>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

using testsupport::copyTree;
using testsupport::filesBelow;
using testsupport::makeRuntimeFolder;
using testsupport::Session;
using testsupport::usePrivateFolders;

namespace {

// A virtual X server of the test's own, on a display number it picks itself.
class XServer
{
public:
    XServer()
    {
        // Xvfb writes the display number it took to the descriptor it is given.
        m_process.start(u"sh"_s, {u"-c"_s, u"exec Xvfb -displayfd 3 -screen 0 1280x1024x24 "
                                           u"-nolisten tcp 3>&1 2>/dev/null"_s});
        if (!m_process.waitForStarted())
            return;
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 30000 &&
               m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(1000);
        const QByteArray number = m_process.readLine().trimmed();
        if (!number.isEmpty())
            m_display = u':' + QString::fromLatin1(number);
    }
    ~XServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    QString display() const { return m_display; }

    // The whole screen as a client sees it.
    QImage screenshot() const
    {
        QProcess import;
        import.start(u"import"_s, {u"-display"_s, m_display, u"-window"_s, u"root"_s, u"png:-"_s});
        if (!import.waitForFinished(30000) || import.exitCode() != 0)
            return {};
        return QImage::fromData(import.readAllStandardOutput(), "PNG")
            .convertToFormat(QImage::Format_RGB32);
    }

private:
    QProcess m_process;
    QString m_display;
};

// The number of pixels in which two shots of the same size differ, and where.
struct Difference
{
    qint64 pixels = 0;
    QRect bounds;
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (lineA[x] != lineB[x]) {
                ++d.pixels;
                d.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return d;
}

#ifdef Q_OS_LINUX
// The first name asked for in a DNS query, as dotted text.
QString queriedName(const QByteArray &datagram)
{
    QStringList labels;
    for (qsizetype at = 12; at < datagram.size();) {
        const int length = quint8(datagram.at(at));
        if (length == 0 || length > 63 || at + 1 + length > datagram.size())
            break;
        labels.append(QString::fromLatin1(datagram.mid(at + 1, length)));
        at += 1 + length;
    }
    return labels.join(u'.');
}

// Puts the calling thread, and every process it starts from then on, into a network of its own
// in which only the loopback interface exists; the thread's own network comes back at the end.
class PrivateNetwork
{
public:
    PrivateNetwork()
    {
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_entered = true;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request = {};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0 ||
            (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) != 0))
            m_error = u"the loopback interface would not come up: "_s +
                      QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
    }
    ~PrivateNetwork()
    {
        if (m_entered)
            ::setns(m_original, CLONE_NEWNET);
        if (m_original >= 0)
            ::close(m_original);
    }

    bool entered() const { return m_entered; }
    QString error() const { return m_error; }

private:
    int m_original = -1;
    bool m_entered = false;
    QString m_error;
};
#endif

// Whether a process has started the web engine's helper, seen from the process table.
bool hasEngineHelper(qint64 pid)
{
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    QDirIterator it(tasks, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile children(it.next() + u"/children"_s);
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            QFile comm(u"/proc/"_s + QString::fromLatin1(child.trimmed()) + u"/comm"_s);
            if (!child.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().startsWith("QtWebEngineProc"))
                return true;
        }
    }
    return false;
}

// The standard streams a process has open, as the links in /proc name them.
QStringList standardStreams(qint64 pid)
{
    QStringList streams;
    for (int fd = 0; fd <= 2; ++fd)
        streams << QFileInfo(u"/proc/%1/fd/%2"_s.arg(pid).arg(fd)).symLinkTarget();
    return streams;
}

// The threads and processes of a user, as the system counts them against the user's limit.
int tasksOfUser(uint uid)
{
    int tasks = 0;
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString process = it.next();
        if (QFileInfo(process).ownerId() == uid)
            tasks +=
                int(QDir(process + u"/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }
    return tasks;
}

// A user id of nobody's that runs nothing now: a limit of processes set for it counts the
// program's own alone. Only root can start a program as another user.
uint freeUserId()
{
    for (uint uid = 61000 + uint(::getpid()) % 3000;; ++uid)
        if (tasksOfUser(uid) == 0)
            return uid;
}

// Sets the given user as the owner of everything below a folder.
bool chownTree(const QString &root, uint uid)
{
    return QProcess::execute(u"chown"_s, {u"-R"_s, u"%1:%1"_s.arg(uid), root}) == 0;
}

// The program waits with its window and page view up, a blank page or a notice in its place.
bool upAndRunning(QProcess &program)
{
    QTest::qWait(3000);
    return program.state() == QProcess::Running;
}

} // namespace

// The real program, started as a user would start it.
class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void runsFromChineseFolderAndWritesNothing();
    void commandLineChangesNothing();
    void endsPromptlyWhileCounterLookupHangs();
    void standardErrorOfStart_data();
    void standardErrorOfStart();
    void closedStandardStreams();
    void closeSignalsBlockedByParent_data();
    void closeSignalsBlockedByParent();
    void startWithResourcesShort_data();
    void startWithResourcesShort();
    void startWithoutPages();
};

// Catches a program that needs its working directory, fails in a folder with Chinese in
// its name, does not end cleanly on SIGTERM, or leaves files behind (settings, web cache,
// cookies, shared memory) in the user's home, beside itself, or in the runtime, shared-memory
// or temporary folders.
void StartupTest::runsFromChineseFolderAndWritesNothing()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QFileInfo built(QStringLiteral(LUMORA_PROGRAM));
    const QString programDir = root.filePath(u"教师资格 课程"_s);
    QVERIFY(copyTree(built.absolutePath(), programDir));
    const QString program = programDir + u'/' + built.fileName();
    QVERIFY(QFileInfo::exists(programDir + u"/data/课程资料.htm"_s));

    const QString home = root.filePath(u"home"_s);
    const QString runtime = root.filePath(u"runtime"_s);
    const QString elsewhere = root.filePath(u"elsewhere"_s);
    const QString temporary = root.filePath(u"tmp"_s);
    for (const QString &dir : {home, elsewhere, temporary})
        QVERIFY(QDir().mkpath(dir));
    QVERIFY(makeRuntimeFolder(runtime));
    const QStringList shipped = filesBelow(programDir);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    usePrivateFolders(env, home, runtime, temporary);

    // Only its shared memory comes from a session.
    Session shared;
    QVERIFY(shared.prepare());
    const QStringList command = shared.withOwnSharedMemory({program});
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(elsewhere);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.first(), command.mid(1));
    QVERIFY2(process.waitForStarted(), qUtf8Printable(process.errorString()));
    QVERIFY2(!process.waitForFinished(2000), "the program ended on its own");
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(filesBelow(home), QStringList());
    QCOMPARE(filesBelow(elsewhere), QStringList());
    QCOMPARE(filesBelow(programDir), shipped);
    // The engine keeps sockets and locks in the runtime folder while it runs; none may stay.
    QCOMPARE(filesBelow(runtime), QStringList());
    QCOMPARE(filesBelow(temporary), QStringList());
    QCOMPARE(shared.leftInSharedMemory(), QStringList());
}

// Catches Qt's own options being read from the command line: mirrored layout, another
// style, or a style sheet read from a file anywhere, each of which changes the window.
void StartupTest::commandLineChangesNothing()
{
    XServer x;
    if (x.display().isEmpty())
        QSKIP("no virtual X server (Xvfb) could be started");
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString sheet = scratch.filePath(u"red.qss"_s);
    {
        QFile file(sheet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("* { background: red; color: red; border: 3px solid red; }\n");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, x.display());
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);

    // The screen once the window is up with its start page: unchanged over a second and a
    // half, and no sooner than three seconds after the start.
    const auto settledScreen = [&](const QStringList &arguments) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(LUMORA_PROGRAM), arguments);
        if (!program.waitForStarted())
            return QImage();
        QTest::qWait(3000);
        QImage settled;
        QList<QImage> shots;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (program.state() != QProcess::Running)
                break;
            shots.append(x.screenshot());
            if (shots.size() > 4)
                shots.removeFirst();
            if (shots.size() == 4 && !shots.first().isNull() &&
                std::all_of(shots.cbegin(), shots.cend(),
                            [&](const QImage &shot) { return shot == shots.first(); })) {
                settled = shots.first();
                break;
            }
            QTest::qWait(500);
        }
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(15000))
            program.kill();
        return settled;
    };

    const QImage plain = settledScreen({});
    QVERIFY2(!plain.isNull(), "the window without options never settled");
    // A window is on the screen, not just the server's empty root.
    QVERIFY(plain.pixel(plain.width() / 2, plain.height() / 2) != plain.pixel(0, 0));
    const QImage optioned =
        settledScreen({u"-reverse"_s, u"-style"_s, u"fusion"_s, u"-stylesheet"_s, sheet,
                       u"-platform"_s, u"offscreen"_s});
    QVERIFY2(!optioned.isNull(), "the window with options never settled");
    QCOMPARE(optioned.size(), plain.size());
    const Difference d = compare(plain, optioned);
    if (d.pixels != 0) {
        plain.save(scratch.filePath(u"plain.png"_s));
        optioned.save(scratch.filePath(u"optioned.png"_s));
        scratch.setAutoRemove(false);
    }
    QVERIFY2(d.pixels == 0,
             qUtf8Printable(u"%1 pixels differ within %2,%3 %4x%5; shots kept in %6"_s.arg(d.pixels)
                                .arg(d.bounds.x())
                                .arg(d.bounds.y())
                                .arg(d.bounds.width())
                                .arg(d.bounds.height())
                                .arg(scratch.path())));
}

// Catches a process that the counter keeps alive after its window has gone: a host name whose
// look-up never gets an answer must not hold up the end. The program runs in a network of its
// own, whose only name server is a socket here that reads every query and answers none.
void StartupTest::endsPromptlyWhileCounterLookupHangs()
{
#ifndef Q_OS_LINUX
    QSKIP("needs Linux network namespaces");
#else
    const QString host = links::CounterUrl().host();
    if (host.isEmpty())
        QSKIP("this build has no counter host");
    PrivateNetwork network;
    if (!network.entered())
        QSKIP(qUtf8Printable(u"a network namespace of its own was refused: "_s + network.error()));
    QVERIFY2(network.error().isEmpty(), qUtf8Printable(network.error()));

    QUdpSocket nameServer;
    QVERIFY2(nameServer.bind(QHostAddress::LocalHost, 53),
             qUtf8Printable(nameServer.errorString()));
    QStringList asked;
    connect(&nameServer, &QUdpSocket::readyRead, &nameServer, [&] {
        while (nameServer.hasPendingDatagrams())
            asked.append(queriedName(nameServer.receiveDatagram().data()));
    });

    // The program reads these in place of the system's own files, in a mount namespace of its
    // own: names come from DNS alone, asked of the server above, each try waiting the most
    // the resolver allows.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString resolvConf = scratch.filePath(u"resolv.conf"_s);
    const QString nsswitchConf = scratch.filePath(u"nsswitch.conf"_s);
    for (const auto &[path, text] :
         {std::pair{resolvConf,
                    QByteArray("nameserver 127.0.0.1\noptions timeout:30 attempts:2\n")},
          std::pair{nsswitchConf, QByteArray("hosts: dns\n")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QString script = u"mount --bind \"$1\" /etc/resolv.conf && "
                           u"mount --bind \"$2\" /etc/nsswitch.conf && exec \"$3\""_s;
    QProcess probe;
    probe.start(u"unshare"_s, {u"--mount"_s, u"true"_s});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        QSKIP("a mount namespace of its own was refused");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *proxy : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) {
        env.remove(QString::fromLatin1(proxy));
        env.remove(QString::fromLatin1(proxy).toUpper());
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // unshare and sh each replace themselves with the next, so the process is the program's.
    program.start(u"unshare"_s, {u"--mount"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, resolvConf,
                                 nsswitchConf, QStringLiteral(LUMORA_PROGRAM)});
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));

    // The counter's look-up is under way, and the window has had the time to come up.
    QTRY_VERIFY_WITH_TIMEOUT(asked.contains(host), 30000);
    QVERIFY2(!program.waitForFinished(2000), "the program ended on its own");

    QElapsedTimer closing;
    closing.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(120000));
    const qint64 endMs = closing.elapsed();
    qInfo("the process ended %lld ms after SIGTERM", static_cast<long long>(endMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The program promises to be gone at most 1.5 s after its window, whatever the network
    // does: this bound is that promise, not a speed. It is wide, for the window's own close and
    // a slow machine; a process the look-up holds lives on until the resolver gives up, which
    // with the settings above takes a minute.
    constexpr qint64 GoneWithinMs = 10'000;
    QVERIFY2(endMs <= GoneWithinMs,
             qUtf8Printable(u"the process lived on %1 ms after SIGTERM"_s.arg(endMs)));
#endif
}

void StartupTest::standardErrorOfStart_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("settings"); // NAME=value over the user's environment
    QTest::addColumn<QStringList>("expected"); // lines that must be there
    QTest::addColumn<QStringList>("absent");   // parts of lines that must not

    const QStringList noise = {u"qt.webenginecontext"_s, u"GL Type"_s,
                               u"Cannot create platform OpenGL context"_s,
                               u"No suitable graphics backend found"_s};
    const QString rules =
        u"QT_LOGGING_RULES=qt.webenginecontext.info=true;lumora.rendering.warning=true"_s;
    QTest::newRow("offscreen") << u"offscreen"_s << QStringList() << QStringList() << noise;
    QTest::newRow("X11") << u"xcb"_s << QStringList() << QStringList() << noise;
    QTest::newRow("offscreen, the user's rules")
        << u"offscreen"_s << QStringList{rules}
        << QStringList{u"qt.webenginecontext: "_s,
                       u"lumora.rendering: No suitable graphics backend found"_s}
        << QStringList();
    QTest::newRow("X11, the user's rules")
        << u"xcb"_s << QStringList{rules}
        << QStringList{u"qt.webenginecontext: "_s,
                       u"lumora.rendering: QXcbIntegration: Cannot create platform OpenGL "
                       u"context, neither GLX nor EGL are enabled"_s,
                       u"lumora.rendering: No suitable graphics backend found"_s}
        << QStringList();
    QTest::newRow("X11, the engine's helper missing")
        << u"xcb"_s << QStringList{u"QTWEBENGINEPROCESS_PATH=/nonexistent/x"_s}
        << QStringList{u"The page view cannot start: the page engine's helper program is "
                       u"missing: /nonexistent/x"_s}
        << noise;
}

// Catches the lines every start writes about the GL the program itself turned off, and the
// engine's description of its set-up, on standard error where a user looks for the reason
// the page view fails; and rules that keep out the program's own lines or the user's choice.
void StartupTest::standardErrorOfStart()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, settings);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    std::optional<XServer> x;
    if (platform == u"xcb") {
        x.emplace();
        if (x->display().isEmpty())
            QSKIP("no virtual X server (Xvfb) could be started");
        settings << u"DISPLAY="_s + x->display();
    }
    Session session;
    QVERIFY(session.prepare());
    QProcess program;
    program.setProcessEnvironment(
        session.environment({u"QT_LOGGING_RULES"_s, u"QT_LOGGING_CONF"_s, u"QT_MESSAGE_PATTERN"_s,
                             u"QTWEBENGINEPROCESS_PATH"_s},
                            settings + QStringList{u"QT_QPA_PLATFORM="_s + platform}));
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));

    // The engine's lines come once it runs, from more than one of its threads: the test
    // waits for what it expects, or else for the engine's helper and a while after it.
    QByteArray said;
    const auto allSaid = [&] {
        said += program.readAllStandardError();
        return QString::fromUtf8(said);
    };
    for (const QString &line : std::as_const(expected))
        QTRY_VERIFY2_WITH_TIMEOUT(allSaid().contains(line), qUtf8Printable(allSaid()), 30000);
    if (expected.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(hasEngineHelper(program.processId()), 30000);
        QTest::qWait(2000);
    }
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString all = allSaid();
    for (const QString &part : std::as_const(absent))
        QVERIFY2(!all.contains(part), qUtf8Printable(all));
}

// Catches a program started with its standard streams closed (as some launchers and service
// managers start programs) whose own files take their numbers: the engine's lines on standard
// error then went into the signal pipe, where they read as a close request, or into the X
// connection. The window stays up until it is told to close, and closes as it should then.
void StartupTest::closedStandardStreams()
{
    XServer x;
    if (x.display().isEmpty())
        QSKIP("no virtual X server (Xvfb) could be started");
    Session session;
    QVERIFY(session.prepare());
    QProcess program;
    program.setProcessEnvironment(
        session.environment({}, {u"DISPLAY="_s + x.display(), u"QT_QPA_PLATFORM=xcb"_s}));
    // sh replaces itself with the program, which so inherits what sh closed.
    program.start(u"sh"_s,
                  {u"-c"_s, u"exec \"$0\" 0<&- 1>&- 2>&-"_s, QStringLiteral(LUMORA_PROGRAM)});
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(
        hasEngineHelper(program.processId()) || program.state() != QProcess::Running, 30000);
    const QStringList streams = standardStreams(program.processId());
    QVERIFY2(upAndRunning(program), "the program ended on its own");
    QCOMPARE(streams, QStringList(3, u"/dev/null"_s));
    QCOMPARE(session.opened(), QStringList());

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        session.opened(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)}, 20000);
}

void StartupTest::closeSignalsBlockedByParent_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<bool>("atOnce"); // sent as soon as it runs, or with the window up

    // Sent at once, the signal waits in the kernel, blocked, while the dynamic loader is still
    // at work: the earliest a signal can come, and the one case in which one that comes before
    // main reaches the program at all.
    QTest::newRow("SIGTERM at once") << int(SIGTERM) << true;
    QTest::newRow("SIGTERM with the window up") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP with the window up") << int(SIGHUP) << false;
    QTest::newRow("SIGINT at once") << int(SIGINT) << true;
}

// Catches close signals that a parent blocked before it started the program (the mask is
// inherited) and that so never reach the program's handler: the window stayed up for ever.
void StartupTest::closeSignalsBlockedByParent()
{
    QFETCH(int, signo);
    QFETCH(bool, atOnce);
    XServer x;
    if (x.display().isEmpty())
        QSKIP("no virtual X server (Xvfb) could be started");
    Session session;
    QVERIFY(session.prepare());
    QProcess program;
    program.setProcessEnvironment(
        session.environment({}, {u"DISPLAY="_s + x.display(), u"QT_QPA_PLATFORM=xcb"_s}));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setChildProcessModifier([] {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int blockedSignal : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&blocked, blockedSignal);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    });
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));
    if (!atOnce)
        QTRY_VERIFY_WITH_TIMEOUT(hasEngineHelper(program.processId()), 30000);
    ::kill(pid_t(program.processId()), signo);

    QVERIFY2(program.waitForFinished(15000), "the program did not close on the signal");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        session.opened(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)}, 20000);
}

void StartupTest::startWithResourcesShort_data()
{
    QTest::addColumn<QString>("limit"); // the shell command that limits and starts "$0"
    QTest::addColumn<QString>("said");  // what standard error says
    QTest::addColumn<bool>("runs");     // with its window, or ended with status 1

    // %1: the user's threads and processes now, besides the program.
    QTest::newRow("no threads to be had")
        << u"exec prlimit --nproc=%1 \"$0\""_s
        << u"lumora: cannot start: the system lets it start too few threads"_s << false;
    QTest::newRow("threads for the window, not for the page engine")
        << u"exec prlimit --nproc=$((%1 + 30)) \"$0\""_s
        << u"The page view cannot start: the user's threads and processes are limited to"_s << true;
    QTest::newRow("address space too small for the window")
        << u"ulimit -v 307200 && exec \"$0\""_s
        << u"lumora: cannot start: its address space is limited to 300 MB (ulimit -v)"_s << false;
    QTest::newRow("address space for the window, not for the page engine")
        << u"ulimit -v 1048576 && exec \"$0\""_s
        << u"The page view cannot start: the program's address space is limited to 1024 MB"_s
        << true;
}

// Catches a program that, where the system gives it too few threads or too little address
// space, aborts (a thread the C++ library cannot start ends the program), hangs for ever
// waiting for a painting worker that never started, or lets the page engine start and end
// the whole program; it runs without its page view, or ends at once, saying why.
void StartupTest::startWithResourcesShort()
{
    QFETCH(QString, limit);
    QFETCH(QString, said);
    QFETCH(bool, runs);
    Session session;
    QVERIFY(session.prepare());
    // A limit of processes binds a normal user alone, and counts all of that user's: root runs
    // the program as a user of its own that runs nothing else.
    QStringList asUser;
    uint uid = ::getuid();
    if (uid == 0) {
        uid = freeUserId();
        QVERIFY(chownTree(session.scratch(), uid));
        asUser = {u"setpriv"_s, u"--reuid=%1"_s.arg(uid), u"--regid=%1"_s.arg(uid),
                  u"--clear-groups"_s};
    }
    QProcess program;
    program.setProcessEnvironment(session.environment({}, {}));
    const QStringList command =
        asUser + QStringList{u"sh"_s, u"-c"_s,
                             QString(limit).replace(u"%1"_s, QString::number(tasksOfUser(uid))),
                             QStringLiteral(LUMORA_PROGRAM)};
    program.start(command.first(), command.mid(1));
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));

    QByteArray error;
    const auto allSaid = [&] {
        error += program.readAllStandardError();
        return QString::fromUtf8(error);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(allSaid().contains(said) || program.state() != QProcess::Running,
                              qUtf8Printable(allSaid()), 30000);
    if (!runs) {
        QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(15000),
                 "the program hangs");
        QVERIFY2(allSaid().contains(said), qUtf8Printable(allSaid()));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        return;
    }
    QVERIFY2(allSaid().contains(said), qUtf8Printable(allSaid()));
    QVERIFY2(upAndRunning(program), qUtf8Printable(allSaid()));
    QVERIFY(!hasEngineHelper(program.processId()));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(15000), "the program did not close on SIGTERM");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Catches a program whose data folder is missing (a copy or an unpacked download without it)
// and that shows the engine's English error page in its place, with nothing said of why.
void StartupTest::startWithoutPages()
{
    Session session;
    QVERIFY(session.prepare());
    const QFileInfo built(QStringLiteral(LUMORA_PROGRAM));
    const QString programDir = session.scratch() + u"/program"_s;
    QVERIFY(copyTree(built.absolutePath(), programDir));
    QVERIFY(QDir(programDir + u"/data"_s).removeRecursively());
    QProcess program;
    program.setProcessEnvironment(session.environment({}, {}));
    program.start(programDir + u'/' + built.fileName(), {});
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));
    QByteArray error;
    const QString said =
        u"The page view cannot start: the folder of the course pages is missing: "_s + programDir +
        u"/data"_s;
    QTRY_VERIFY2_WITH_TIMEOUT((error += program.readAllStandardError()).contains(said.toUtf8()) ||
                                  program.state() != QProcess::Running,
                              error.constData(), 30000);
    QVERIFY2(error.contains(said.toUtf8()), error.constData());
    QVERIFY2(upAndRunning(program), error.constData());
    // The page engine is not started for a view that has nothing to show.
    QVERIFY(!hasEngineHelper(program.processId()));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
