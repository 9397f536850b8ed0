#include "appdir.h"
#include "application.h"
#include "openerlog.h"
#include "openexternal.h"
#include "openrecorder.h"
#include "processes.h"
#include "Unit1.h"
#include "urls.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using testsupport::loggedOpens;
using testsupport::openerLog;
using testsupport::rendererBelow;

namespace {

quint64 bitOf(int signo)
{
    return quint64(1) << (signo - 1);
}

// One of the signal masks of a process's status ("SigCgt" for caught, "SigIgn" for ignored).
quint64 signalMask(qint64 pid, const QByteArray &field)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = field + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// Whether a process has loaded its platform plugin, which the application object does first.
bool platformPluginLoaded(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/platforms/lib");
}

// Watches closely for a process to install its handler for a signal. The handler must be in
// before the application object is made: false when the platform plugin comes first.
bool waitForHandler(qint64 pid, int signo)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        // The plugin is looked at first: a handler installed before it is then seen, too.
        const bool plugin = platformPluginLoaded(pid);
        if (signalMask(pid, "SigCgt") & bitOf(signo))
            return true;
        if (plugin) {
            qWarning("the platform plugin was loaded before the handler was installed");
            return false;
        }
        QTest::qSleep(1);
    }
    return false;
}

// Waits until every opener started so far, by the program or by this test, has ended, and
// reaps it: by then each address handed to the desktop is in the log, and no other can come.
// Openers are started detached, so they come to this test, which takes in whatever the
// processes it starts leave behind (see main()).
bool waitForOpeners()
{
    return QTest::qWaitFor(
        [] {
            bool running = false;
            for (const testsupport::Process &process : testsupport::processTable())
                if (process.parent == ::getpid() && process.name == "xdg-open" &&
                    ::waitpid(pid_t(process.id), nullptr, WNOHANG) == 0)
                    running = true;
            return !running;
        },
        15000);
}

} // namespace

// Runs under a real X server: the desktop's opener is the stand-in first on PATH.
class OpenerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void openThroughTheDesktop_data();
    void openThroughTheDesktop();
    void closeOpensForumOnce();
    void closeSignalRunsTheClosePath_data();
    void closeSignalRunsTheClosePath();
    void inheritedIgnoreIsKept();
};

void OpenerTest::init()
{
    QFile::remove(openerLog());
}

void OpenerTest::openThroughTheDesktop_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("opened");

    QTest::newRow("web address") << u"http://www.example.com/forum.php?mod=viewthread&tid=2390"_s
                                 << u"http://www.example.com/forum.php?mod=viewthread&tid=2390"_s;
    QTest::newRow("absolute path")
        << u"/srv/讲义.pdf"_s
        << QUrl::fromLocalFile(u"/srv/讲义.pdf"_s).toString(QUrl::FullyEncoded);
    QTest::newRow("relative path")
        << u"docs/a.pdf"_s
        << QUrl::fromLocalFile(app::AppDir() + u"docs/a.pdf"_s).toString(QUrl::FullyEncoded);
}

// Catches targets that never reach the desktop's opener, reach it changed, or reach it twice.
void OpenerTest::openThroughTheDesktop()
{
    QFETCH(QString, target);
    QFETCH(QString, opened);
    links::OpenExternal(target);
    QVERIFY(waitForOpeners());
    QCOMPARE(loggedOpens().size(), 1);
    const QString got = loggedOpens().first();
    // The opener may be handed the address or, for files, the decoded path.
    QVERIFY2(got == opened || QUrl::fromUserInput(got).toString(QUrl::FullyEncoded) == opened,
             qUtf8Printable(got));
}

// Catches a close that opens the forum twice, not at all, or refuses to close.
void OpenerTest::closeOpensForumOnce()
{
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler(u"http"_s, &recorder, "open");
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.suiForm1->titleButton(TsuiForm::TitleButton::Close), Qt::LeftButton);
        QTRY_VERIFY(!form.isVisible());
        // A second request for a window already closed (a signal after the button) is no new close.
        form.close();
    }
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QCOMPARE(recorder.opened, QList<QUrl>{links::ForumBoardUrl()});
}

void OpenerTest::closeSignalRunsTheClosePath_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<int>("afterMs"); // from the start; 0 for the moment the handler is in

    QTest::newRow("SIGTERM the moment it is caught") << int(SIGTERM) << 0;
    QTest::newRow("SIGTERM at 50 ms") << int(SIGTERM) << 50;
    QTest::newRow("SIGINT at 50 ms") << int(SIGINT) << 50;
    QTest::newRow("SIGHUP at 50 ms") << int(SIGHUP) << 50;
    QTest::newRow("SIGTERM with the window up") << int(SIGTERM) << 2500;
}

// Catches a close signal that ends the program without its close path (no forum page), runs
// it twice, or is lost because it came before the window existed.
void OpenerTest::closeSignalRunsTheClosePath()
{
    QFETCH(int, signo);
    QFETCH(int, afterMs);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    const auto pid = program.processId();
    QElapsedTimer sinceStart;
    sinceStart.start();

    QTest::qWait(afterMs);
    // A loaded machine may still be loading the libraries at 50 ms, before any of the
    // program's code runs, and nothing can catch a signal then; it goes as soon as the
    // handler is in. Whatever the machine, the handler must come before the application
    // object, which is what makes a signal during start-up safe.
    QVERIFY(waitForHandler(pid, signo));
    ::kill(pid_t(pid), signo);
    qInfo("signal sent %lld ms after the start", static_cast<long long>(sinceStart.elapsed()));

    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Whatever the program opened, it handed on before it ended.
    QVERIFY(waitForOpeners());
    QCOMPARE(loggedOpens(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)});
}

// Catches the program overriding an "ignore" it was started with (nohup does that for
// SIGHUP), at start or later when the web engine comes up, and the other close signals
// getting lost along with it.
void OpenerTest::inheritedIgnoreIsKept()
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    const auto pid = program.processId();

    // A signal that is ignored as it is sent is thrown away there and then: nothing of the
    // program runs for it. Ignored just before and still just after, it was ignored as it came.
    const auto ignoredHangUp = [&] {
        if (!(signalMask(pid, "SigIgn") & bitOf(SIGHUP)))
            return false;
        ::kill(pid_t(pid), SIGHUP);
        return (signalMask(pid, "SigIgn") & bitOf(SIGHUP)) != 0;
    };
    QVERIFY(waitForHandler(pid, SIGTERM));
    QVERIFY2(ignoredHangUp(), "SIGHUP not ignored at start");
    // The web engine is up once it has started a renderer: it may not have changed that.
    QTRY_VERIFY_WITH_TIMEOUT(rendererBelow(pid) || program.state() != QProcess::Running, 30000);
    QVERIFY2(program.state() == QProcess::Running, "a SIGHUP at start ended the program");
    QVERIFY2(ignoredHangUp(), "SIGHUP not ignored with the window up");
    QCOMPARE(loggedOpens(), QStringList());

    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(waitForOpeners());
    QCOMPARE(loggedOpens(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)});
}

int main(int argc, char *argv[])
{
    // The openers the program starts without waiting for them are its orphans at once; as
    // their subreaper, this test gets them, and can tell when they have ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The stand-in opener must be found before the desktop services look for one.
    qputenv("PATH", QByteArray(LUMORA_FAKE_OPENER_DIR ":") + qgetenv("PATH"));
    qputenv("LUMORA_OPENER_LOG", QFile::encodeName(openerLog()));
    qputenv("BROWSER", "xdg-open");
    app::TApplication application(argc, argv);
    OpenerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "opener_test.moc"
