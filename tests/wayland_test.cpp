// The real program on Wayland: a compositor of its own (weston, headless, drawing in memory),
// the program started as a process on Qt's wayland platform, and looked at from outside
// through the compositor's own view of its windows and its screenshots.
//
// Needs weston (with its weston-debug and weston-screenshooter clients) and Qt's Wayland
// platform plugin (Debian package qt6-wayland); skipped where they are missing.
#include "session.h"
#include "urls.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

using testsupport::addRenderingPaths;
using testsupport::filesBelow;
using testsupport::makeRuntimeFolder;
using testsupport::Program;
using testsupport::Session;

namespace {

constexpr QSize OutputSize(1280, 1024);
// The page view's left edge in the window: the frame's 1 pixel border and the left of the
// group box that holds the view (323), as the form lays them out.
constexpr int PageViewLeft = 324;
// The pages' accent colour, the background of their top bar (data/style.css).
constexpr QRgb PageAccent = 0x1d6a54;
// Qt's switches for how windows get OpenGL, which the program sets itself when the user has
// set none, and must not hand on to the programs it starts.
const QStringList GlIntegrationSwitches = {u"QT_XCB_GL_INTEGRATION"_s,
                                           u"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"_s};

QString runTool(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &env, const QString &workingDirectory = {})
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        tool.setWorkingDirectory(workingDirectory);
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A surface on the compositor's screen, as its scene graph lists it.
struct View
{
    QString description; // role, process, title and application id, as weston gives them
    qint64 pid = -1;
    int surface = -1;
    QRect rect;
};

// Weston with the headless back-end, rendering in memory so that it can take screenshots
// (--use-pixman), with its debugging interface on (--debug: the scene graph and the
// screenshooter), its default desktop and no configuration of the user's. Its socket is named
// by its full path, so the program's own runtime folder stays its own.
class Compositor
{
public:
    bool start()
    {
        if (!m_root.isValid() || !makeRuntimeFolder(runtime()))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime());
        env.insert(u"HOME"_s, m_root.path());
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(u"weston"_s, {u"--backend=headless-backend.so"_s, u"--socket=lumora-test"_s,
                                      u"--width=%1"_s.arg(OutputSize.width()),
                                      u"--height=%1"_s.arg(OutputSize.height()), u"--use-pixman"_s,
                                      u"--debug"_s, u"--no-config"_s});
        if (!m_process.waitForStarted())
            return false;
        // Up once its desktop has its panel: the panel takes its share of the screen before
        // any window is maximized.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && m_process.state() == QProcess::Running) {
            if (!panel().isEmpty())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    ~Compositor()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    QString socket() const { return runtime() + u"/lumora-test"_s; }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env;
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        env.insert(u"WAYLAND_DISPLAY"_s, socket());
        return env;
    }

    QList<View> views() const
    {
        QList<View> views;
        const QString graph = runTool(u"weston-debug"_s, {u"scene-graph"_s}, clientEnvironment());
        static const QRegularExpression view(
            uR"(View \d+ \((.*?PID (\d+), surface ID (\d+).*)\):\s*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"_s);
        for (auto it = view.globalMatch(graph); it.hasNext();) {
            const auto m = it.next();
            const QPoint from(m.captured(4).toInt(), m.captured(5).toInt());
            const QPoint to(m.captured(6).toInt(), m.captured(7).toInt());
            views.append({m.captured(1), m.captured(2).toLongLong(), m.captured(3).toInt(),
                          QRect(from, to - QPoint(1, 1))});
        }
        return views;
    }

    QRect panel() const
    {
        for (const View &view : views())
            if (view.description.contains(u"panel for output"_s))
                return view.rect;
        return {};
    }

    QList<View> toplevels() const
    {
        QList<View> toplevels = views();
        toplevels.removeIf(
            [](const View &view) { return !view.description.startsWith(u"role xdg_toplevel"_s); });
        return toplevels;
    }

    // The whole output as the compositor draws it.
    QImage screenshot() const
    {
        const QString folder = m_root.filePath(u"shot"_s);
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder))
            return {};
        runTool(u"weston-screenshooter"_s, {}, clientEnvironment(), folder);
        const QStringList shots = QDir(folder).entryList({u"*.png"_s}, QDir::Files);
        if (shots.size() != 1)
            return {};
        return QImage(folder + u'/' + shots.first()).convertToFormat(QImage::Format_RGB32);
    }

private:
    QString runtime() const { return m_root.filePath(u"runtime"_s); }

    QTemporaryDir m_root;
    QProcess m_process;
};

// Where in a shot the page's accent colour lies, and how much of it there is.
struct Accent
{
    qint64 pixels = 0;
    QRect bounds;
};

Accent accentIn(const QImage &shot, const QRect &area)
{
    Accent accent;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = line[x];
            if (qAbs(qRed(p) - qRed(PageAccent)) <= 3 &&
                qAbs(qGreen(p) - qGreen(PageAccent)) <= 3 &&
                qAbs(qBlue(p) - qBlue(PageAccent)) <= 3) {
                ++accent.pixels;
                accent.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return accent;
}

// The program on the compositor, with Qt's own account of the states the compositor gives the
// window. The user's switches for rendering, scale and display go: each row sets its own.
// BROWSER names the opener, as the other tests of opening do; it must reach the opener.
QProcessEnvironment programEnvironment(const Session &session, const Compositor &compositor,
                                       const QStringList &settings)
{
    return session.environment(
        {u"QT_QUICK_BACKEND"_s, u"QSG_RHI_BACKEND"_s, u"QT_XCB_GL_INTEGRATION"_s,
         u"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"_s, u"QT_WAYLAND_DISABLE_HW_INTEGRATION"_s,
         u"MESA_SHADER_CACHE_DISABLE"_s, u"QT_SCALE_FACTOR"_s, u"DISPLAY"_s, u"WAYLAND_SOCKET"_s},
        QStringList{u"QT_QPA_PLATFORM=wayland"_s, u"WAYLAND_DISPLAY="_s + compositor.socket(),
                    u"QT_LOGGING_RULES=qt.qpa.wayland.debug=true"_s, u"BROWSER=xdg-open"_s} +
            settings);
}

} // namespace

class WaylandTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void runsMaximizedAndWritesNothing_data();
    void runsMaximizedAndWritesNothing();

private:
    std::unique_ptr<Compositor> m_compositor;
};

void WaylandTest::initTestCase()
{
    for (const QString &tool : {u"weston"_s, u"weston-debug"_s, u"weston-screenshooter"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qUtf8Printable(tool + u" is missing (Debian package weston)"_s));
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s);
    if (platforms.entryList({u"*qwayland-generic*"_s}, QDir::Files).isEmpty())
        QSKIP("Qt's Wayland platform plugin is missing (Debian package qt6-wayland)");
    m_compositor = std::make_unique<Compositor>();
    QVERIFY2(m_compositor->start(), "weston did not come up with its desktop");
    QVERIFY(m_compositor->toplevels().isEmpty());
}

void WaylandTest::runsMaximizedAndWritesNothing_data()
{
    addRenderingPaths();
    QTest::newRow("user's buffer integration")
        << QStringList{u"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=wayland-egl"_s}
        << QStringList{u".cache/mesa_shader_cache/"_s} << true;
    // Only tells Qt to ignore what a Qt-based compositor offers: no choice of path.
    QTest::newRow("hardware integration off")
        << QStringList{u"QT_WAYLAND_DISABLE_HW_INTEGRATION=1"_s} << QStringList() << false;
}

// Catches a window that does not come up maximized on the compositor's desktop, is replaced
// while the page view starts, or shows no page; a close that does not open the forum page once
// or ends the program badly; files written; a default that still loads EGL (and so writes the
// driver's shader cache); a user's switch overridden; and the program's own switch reaching
// the programs it starts.
void WaylandTest::runsMaximizedAndWritesNothing()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, allowedFolders);
    QFETCH(bool, loadsGl);
    Session session;
    QVERIFY(session.prepare());
    // A window that has just gone may still be fading out.
    QTRY_VERIFY_WITH_TIMEOUT(m_compositor->toplevels().isEmpty(), 10000);
    const QRect panel = m_compositor->panel();
    QVERIFY(!panel.isEmpty());
    // The desktop's panel runs along the top of the output; a maximized window gets the rest.
    QCOMPARE(panel.topLeft(), QPoint(0, 0));
    const QRect workArea(0, panel.bottom() + 1, OutputSize.width(),
                         OutputSize.height() - panel.height());

    // Its standard error kept apart: Qt's account of the window's states is read from it.
    Program program(programEnvironment(session, *m_compositor, settings),
                    QProcess::SeparateChannels,
                    session.withOwnSharedMemory({QStringLiteral(LUMORA_PROGRAM)}));
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));

    // Every surface the program shows as a window, until its page is on the screen: one,
    // never replaced.
    QList<int> surfaces;
    QImage shot;
    QRect window;
    Accent accent;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && program.state() == QProcess::Running) {
        for (const View &view : m_compositor->toplevels()) {
            QCOMPARE(view.pid, program.processId());
            if (!surfaces.contains(view.surface))
                surfaces.append(view.surface);
            window = view.rect;
        }
        if (!surfaces.isEmpty()) {
            shot = m_compositor->screenshot();
            accent = accentIn(shot, window);
            if (accent.pixels > 20000)
                break;
        }
        QTest::qWait(100);
    }
    QVERIFY2(program.state() == QProcess::Running, "the program ended on its own");
    QCOMPARE(surfaces.size(), 1);
    const QList<View> toplevels = m_compositor->toplevels();
    QCOMPARE(toplevels.size(), 1);
    QVERIFY2(toplevels.first().description.contains(u"'Norvane考试Lumora'"_s),
             qUtf8Printable(toplevels.first().description));

    // Maximized: the compositor said so, and the window covers the desktop below the panel.
    QCOMPARE(toplevels.first().rect, workArea);
    const QByteArray said = program.readAllStandardError();
    const QByteArray maximized = "Applied pending xdg_toplevel configure event: QSize(" +
                                 QByteArray::number(workArea.width()) + ", " +
                                 QByteArray::number(workArea.height()) +
                                 ") QFlags<Qt::WindowState>(WindowMaximized";
    QVERIFY2(said.contains(maximized), said.constData());
    // Turning Wayland's integration off is the program's own doing, and no reason to warn.
    QVERIFY2(!said.contains("Failed to load client buffer integration"), said.constData());

    // The start page in the page view: its top bar's colour from the view's left edge to the
    // window's right, nowhere in the tree.
    QVERIFY2(accent.pixels > 20000,
             qUtf8Printable(u"%1 pixels of the page's colour after %2 ms"_s.arg(accent.pixels)
                                .arg(clock.elapsed())));
    QCOMPARE(accent.bounds.left(), workArea.left() + PageViewLeft);
    QVERIFY2(accent.bounds.right() > workArea.right() - 40,
             qUtf8Printable(u"the page's colour ends at x %1"_s.arg(accent.bounds.right())));

    // The path taken is the one asked for: software loads no EGL client buffer integration.
    {
        QFile maps(u"/proc/%1/maps"_s.arg(program.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QCOMPARE(mapped.contains("libqt-plugin-wayland-egl") || mapped.contains("libqwayland-egl"),
                 loadsGl);
    }

    // SIGTERM closes the window as its close button does.
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_compositor->toplevels().isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        session.opened(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)}, 20000);

    QCOMPARE(session.writtenInHome(allowedFolders), QStringList());
    // The engine keeps sockets and locks in the runtime folder while it runs; none may stay.
    QCOMPARE(filesBelow(session.runtime()), QStringList());
    QCOMPARE(filesBelow(session.temporary()), QStringList());
    QCOMPARE(session.leftInSharedMemory(), QStringList());

    // The opener saw the user's environment: what the user set, and none of the program's.
    const QStringList seen = session.openerEnvironment();
    QVERIFY(seen.contains(u"BROWSER=xdg-open"_s));
    for (const QString &setting : settings)
        QVERIFY2(seen.contains(setting), qUtf8Printable(setting));
    for (const QString &name : GlIntegrationSwitches)
        QCOMPARE(seen.filter(QRegularExpression(u'^' + name + u'=')),
                 settings.filter(QRegularExpression(u'^' + name + u'=')));
}

QTEST_GUILESS_MAIN(WaylandTest)
#include "wayland_test.moc"
