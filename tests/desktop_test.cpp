// The real program on a real X desktop: an X server with a window manager (openbox), the
// program started as a process and looked at from outside, through the window manager's own
// properties and screenshots, the way a user's task bar and eyes see it.
//
// Runs under tests/support/with-openbox; needs xprop, xwininfo (x11-utils), wmctrl,
// import (imagemagick) and xdotool.
#include "processes.h"
#include "session.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using testsupport::addRenderingPaths;
using testsupport::filesBelow;
using testsupport::Program;
using testsupport::rendererBelow;
using testsupport::runTool;
using testsupport::Session;

namespace {

// The start is watched until the page view's renderer process has run this long: the engine's
// view joins the window when the renderer has its first page, so any window swap happens by
// then, on a slow machine too.
constexpr int AfterRendererMs = 3000;
// The window's size when not maximized, as the form gives it.
constexpr QSize DesignSize(991, 673);
// The title bar's buttons are this big.
constexpr int TitleButtonSize = 14;

QList<quint32> numbersAfterEquals(const QString &text)
{
    QList<quint32> numbers;
    const QString values = text.section(u'=', 1);
    static const QRegularExpression number(u"0x[0-9a-fA-F]+|\\d+"_s);
    for (auto it = number.globalMatch(values); it.hasNext();)
        numbers.append(it.next().captured().toUInt(nullptr, 0));
    return numbers;
}

// The top-level windows the window manager manages, in the order it lists them.
QList<quint32> clientWindows()
{
    const QString list = runTool(u"xprop"_s, {u"-root"_s, u"-notype"_s, u"_NET_CLIENT_LIST"_s});
    if (!list.contains(u'#'))
        return {};
    QList<quint32> ids;
    static const QRegularExpression hex(u"0x[0-9a-fA-F]+"_s);
    for (auto it = hex.globalMatch(list.section(u'#', 1)); it.hasNext();)
        ids.append(it.next().captured().toUInt(nullptr, 16));
    return ids;
}

// Waits, for the given time after the program's renderer has started, calling watch
// meanwhile. False if the program ended or no renderer came.
bool watchThroughStart(QProcess &program, const std::function<void()> &watch)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceRenderer;
    while (!sinceRenderer.isValid() || sinceRenderer.elapsed() < AfterRendererMs) {
        if (program.state() != QProcess::Running || sinceStart.elapsed() > 90000)
            return false;
        watch();
        if (!sinceRenderer.isValid() && rendererBelow(program.processId()))
            sinceRenderer.start();
        QTest::qWait(20);
    }
    return true;
}

QString windowId(quint32 id)
{
    return u"0x"_s + QString::number(id, 16);
}

QString windowProperty(quint32 id, const QString &name)
{
    return runTool(u"xprop"_s, {u"-id"_s, windowId(id), u"-notype"_s, name});
}

QRect geometry(quint32 id)
{
    const QString info = runTool(u"xwininfo"_s, {u"-id"_s, windowId(id)});
    auto field = [&info](const QString &label) {
        static QHash<QString, QRegularExpression> patterns;
        auto it = patterns.find(label);
        if (it == patterns.end())
            it = patterns.insert(
                label, QRegularExpression(QRegularExpression::escape(label) + u":\\s*(-?\\d+)"_s));
        const auto match = it->match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return QRect(field(u"Absolute upper-left X"_s), field(u"Absolute upper-left Y"_s),
                 field(u"Width"_s), field(u"Height"_s));
}

QSize screenSize()
{
    const QList<quint32> size = numbersAfterEquals(
        runTool(u"xprop"_s, {u"-root"_s, u"-notype"_s, u"_NET_DESKTOP_GEOMETRY"_s}));
    return size.size() == 2 ? QSize(int(size[0]), int(size[1])) : QSize();
}

QImage screenshot(quint32 id, const QString &folder)
{
    const QString file = folder + u"/shot.png"_s;
    QFile::remove(file);
    runTool(u"import"_s, {u"-window"_s, windowId(id), file});
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

QImage render(const QString &svg, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

QString asset(const QString &name)
{
    return QStringLiteral(LUMORA_SOURCE_DIR "/assets/") + name;
}

// Mean difference per channel (0-255) between a picture and the part of a screenshot at
// offset, over the picture's opaque pixels only: its anti-aliased rim is blended with whatever
// lies beneath it on screen.
double difference(const QImage &shot, QPoint offset, const QImage &picture)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            const QRgb s = shot.pixel(offset.x() + x, offset.y() + y);
            sum +=
                qAbs(qRed(p) - qRed(s)) + qAbs(qGreen(p) - qGreen(s)) + qAbs(qBlue(p) - qBlue(s));
            count += 3;
        }
    }
    return count ? sum / count : 255;
}

// The best place of a picture anywhere along the title bar, as its difference there.
double bestMatchInTitleBar(const QImage &shot, const QImage &picture)
{
    double best = 255;
    const int barHeight = 22;
    for (int y = 0; y + picture.height() <= qMin(barHeight, shot.height()); ++y)
        for (int x = 0; x + picture.width() <= shot.width(); ++x)
            best = qMin(best, difference(shot, QPoint(x, y), picture));
    return best;
}

// The icons in a window's _NET_WM_ICON, by size: each is width, height, then width × height
// non-premultiplied ARGB pixels.
QHash<int, QImage> windowIcons(quint32 id)
{
    const QList<quint32> data = numbersAfterEquals(
        runTool(u"xprop"_s, {u"-id"_s, windowId(id), u"-notype"_s, u"-f"_s, u"_NET_WM_ICON"_s,
                             u"32c"_s, u"=$0+\\n"_s, u"_NET_WM_ICON"_s}));
    QHash<int, QImage> icons;
    for (qsizetype at = 0; at + 2 <= data.size();) {
        const int w = int(data[at]), h = int(data[at + 1]);
        at += 2;
        if (w <= 0 || h <= 0 || at + qsizetype(w) * h > data.size())
            break;
        QImage icon(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                icon.setPixel(x, y, data[at + y * w + x]);
        at += qsizetype(w) * h;
        if (w == h)
            icons.insert(w, icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return icons;
}

// Mean difference per channel, alpha included, of two pictures of one size.
double iconDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) +
                   qAbs(qBlue(p) - qBlue(q)) + qAbs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * a.width() * a.height());
}

// The program on the X server. The user's switches for rendering and scale go: each row sets
// its own. Qt hands an address to the xdg-open it finds on the PATH, here the session's
// stand-in, and falls back on BROWSER only without one; BROWSER names a program that opens
// nothing, so that even that way leads to no real browser. It must reach the opener.
QProcessEnvironment programEnvironment(const Session &session, const QStringList &settings)
{
    return session.environment(
        {u"QT_QUICK_BACKEND"_s, u"QSG_RHI_BACKEND"_s, u"QT_XCB_GL_INTEGRATION"_s,
         u"MESA_SHADER_CACHE_DISABLE"_s, u"QT_SCALE_FACTOR"_s},
        QStringList{u"QT_QPA_PLATFORM=xcb"_s, u"BROWSER=/bin/true"_s} + settings);
}

// Closes the program through the window manager, as its close button or Alt+F4 would.
bool closeThroughWindowManager(QProcess &program, quint32 id)
{
    runTool(u"wmctrl"_s, {u"-i"_s, u"-c"_s, windowId(id)});
    return program.waitForFinished(30000);
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void comesUpMaximizedAsOneWindow_data();
    void comesUpMaximizedAsOneWindow();
    void writesNothing_data();
    void writesNothing();
    void writesNothingWithoutSessionBus();
    void titleBarWholeAtOneAndAHalf();

private:
    void checkWritesNothing(const Session &session, const QProcessEnvironment &env,
                            const QStringList &allowedFolders);
};

void DesktopTest::initTestCase()
{
    const QList<std::pair<QString, QString>> tools = {{u"xprop"_s, u"x11-utils"_s},
                                                      {u"xwininfo"_s, u"x11-utils"_s},
                                                      {u"wmctrl"_s, u"wmctrl"_s},
                                                      {u"import"_s, u"imagemagick"_s},
                                                      {u"xdotool"_s, u"xdotool"_s}};
    for (const auto &[tool, package] : tools)
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                 qUtf8Printable(tool + u" is missing (Debian package "_s + package + u')'));
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"),
             "no X server: run under tests/support/with-openbox");
    QVERIFY2(runTool(u"wmctrl"_s, {u"-m"_s}).contains(u"Name:"_s),
             "no window manager on this display");
}

void DesktopTest::comesUpMaximizedAsOneWindow_data()
{
    addRenderingPaths();
}

// Catches the native window being replaced while the page view comes up (the window manager
// then forgets it was maximized: a screen-filling window whose title bar offers "maximize",
// and whose restore gives the screen size), a window that starts in the wrong state or place,
// a window without the program's own icon, and a default that still loads the GL stack.
void DesktopTest::comesUpMaximizedAsOneWindow()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, loadsGl);
    Session session;
    QVERIFY(session.prepare());
    QVERIFY2(clientWindows().isEmpty(), "another program's window is on this display");
    const QSize screen = screenSize();
    QVERIFY(screen.isValid());

    Program program(programEnvironment(session, settings), QProcess::ForwardedErrorChannel);
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));

    // Every client the window manager lists, for the whole start: one window, never replaced.
    QList<quint32> seen;
    QVERIFY2(watchThroughStart(program,
                               [&seen] {
                                   for (quint32 id : clientWindows())
                                       if (!seen.contains(id))
                                           seen.append(id);
                               }),
             "the program ended, or its page view never started a renderer");
    QCOMPARE(seen.size(), 1);
    const quint32 window = seen.first();
    QCOMPARE(clientWindows(), seen);
    QCOMPARE(numbersAfterEquals(windowProperty(window, u"_NET_WM_PID"_s)),
             QList<quint32>{quint32(program.processId())});
    // The path taken is the one asked for: software loads no GL integration into the program.
    {
        QFile maps(u"/proc/%1/maps"_s.arg(program.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QCOMPARE(mapped.contains("libqxcb-glx-integration") ||
                     mapped.contains("libqxcb-egl-integration"),
                 loadsGl);
    }

    const QString state = windowProperty(window, u"_NET_WM_STATE"_s);
    QVERIFY2(state.contains(u"_NET_WM_STATE_MAXIMIZED_VERT"_s) &&
                 state.contains(u"_NET_WM_STATE_MAXIMIZED_HORZ"_s),
             qUtf8Printable(state));
    QCOMPARE(geometry(window), QRect(QPoint(0, 0), screen));

    // Maximized, the title bar offers to restore.
    const QImage restore =
        render(asset(u"titlebar/restore.svg"_s), {TitleButtonSize, TitleButtonSize});
    const QImage maximize =
        render(asset(u"titlebar/maximize.svg"_s), {TitleButtonSize, TitleButtonSize});
    {
        const QImage shot = screenshot(window, session.scratch());
        QCOMPARE(shot.size(), screen);
        const double toRestore = bestMatchInTitleBar(shot, restore);
        const double toMaximize = bestMatchInTitleBar(shot, maximize);
        QVERIFY2(toRestore < 8 && toRestore < toMaximize / 2,
                 qUtf8Printable(
                     u"restore picture off by %1, maximize picture by %2"_s.arg(toRestore).arg(
                         toMaximize)));
    }

    // The program's own icon, at one of the sizes the task bar takes.
    const QHash<int, QImage> icons = windowIcons(window);
    QVERIFY2(!icons.isEmpty(), "no _NET_WM_ICON");
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        const double off =
            iconDifference(it.value(), render(asset(u"icon.svg"_s), it.value().size()));
        QVERIFY2(off < 4, qUtf8Printable(u"the %1 px icon is off by %2"_s.arg(it.key()).arg(off)));
    }

    // The window manager's own un-maximize, as its menu does it: the form's size, centred.
    runTool(u"wmctrl"_s, {u"-i"_s, u"-r"_s, windowId(window), u"-b"_s,
                          u"remove,maximized_vert,maximized_horz"_s});
    const QPoint centred((screen.width() - DesignSize.width()) / 2,
                         (screen.height() - DesignSize.height()) / 2);
    QTRY_COMPARE_WITH_TIMEOUT(geometry(window).size(), DesignSize, 20000);
    const QRect restored = geometry(window);
    QVERIFY2(qAbs(restored.x() - centred.x()) <= 1 && qAbs(restored.y() - centred.y()) <= 1,
             qUtf8Printable(u"restored at %1,%2"_s.arg(restored.x()).arg(restored.y())));
    QVERIFY(!windowProperty(window, u"_NET_WM_STATE"_s).contains(u"MAXIMIZED"_s));
    // ...and the title bar now offers to maximize.
    QTRY_VERIFY_WITH_TIMEOUT(
        bestMatchInTitleBar(screenshot(window, session.scratch()), maximize) < 8, 20000);

    QVERIFY(closeThroughWindowManager(program, window));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void DesktopTest::writesNothing_data()
{
    addRenderingPaths();
}

// Catches caches written on a real X server that the offscreen platform never writes: Qt's
// shader cache, the driver's, the engine's GPU cache, fontconfig's, a zoom level kept for
// the next start, or anything else, in the home, runtime, shared-memory or temporary folders;
// and the program's own rendering switch leaking into the programs it starts (the user's
// browser).
void DesktopTest::writesNothing()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, allowedFolders);
    Session session;
    QVERIFY(session.prepare());
    checkWritesNothing(session, programEnvironment(session, settings), allowedFolders);
}

// Catches a program that, on a desktop without a session bus, has the D-Bus library start one
// of its own ("autolaunch"): a bus daemon left running after the program, and its address in
// the home folder.
void DesktopTest::writesNothingWithoutSessionBus()
{
    if (!QFileInfo(u"/usr/bin/dbus-launch"_s).isExecutable())
        QSKIP("no dbus-launch (Debian package dbus-x11), which the D-Bus library autolaunches "
              "a session bus with");
    Session session;
    QVERIFY(session.prepare());
    QProcessEnvironment env = programEnvironment(session, {});
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    checkWritesNothing(session, env, {});
}

void DesktopTest::checkWritesNothing(const Session &session, const QProcessEnvironment &env,
                                     const QStringList &allowedFolders)
{
    Program program(env, QProcess::ForwardedErrorChannel,
                    session.withOwnSharedMemory({QStringLiteral(LUMORA_PROGRAM)}));
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));
    // Long enough for the page to be drawn and the engine's helpers to settle.
    QVERIFY2(watchThroughStart(program, [] {}),
             "the program ended, or its page view never started a renderer");
    const QList<quint32> windows = clientWindows();
    QCOMPARE(windows.size(), 1);
    // The page zoomed with the keys and Ctrl with the wheel, as a reader does: it changes on
    // screen, and the level goes into no file.
    const quint32 window = windows.first();
    runTool(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, windowId(window)});
    runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, windowId(window), u"800"_s, u"500"_s});
    const QImage unzoomed = screenshot(window, session.scratch());
    runTool(u"xdotool"_s, {u"key"_s, u"ctrl+plus"_s, u"ctrl+equal"_s, u"ctrl+KP_Add"_s});
    runTool(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s, u"click"_s, u"4"_s, u"keyup"_s, u"ctrl"_s});
    QTRY_VERIFY_WITH_TIMEOUT(screenshot(window, session.scratch()) != unzoomed, 20000);
    QVERIFY(closeThroughWindowManager(program, window));
    QCOMPARE(program.exitCode(), 0);

    // The close-time page went to the opener; what it did (it asks the session bus, as the
    // desktop's does) is over once it has logged the address.
    QTRY_VERIFY_WITH_TIMEOUT(!session.opened().isEmpty(), 20000);
    QCOMPARE(session.writtenInHome(allowedFolders), QStringList());
    // The engine keeps sockets and locks in the runtime folder while it runs; none may stay.
    QCOMPARE(filesBelow(session.runtime()), QStringList());
    QCOMPARE(filesBelow(session.temporary()), QStringList());
    QCOMPARE(session.leftInSharedMemory(), QStringList());

    // The opener saw the user's environment, not the program's choice of GL integration.
    const QStringList seen = session.openerEnvironment();
    QVERIFY(seen.contains(u"BROWSER=/bin/true"_s));
    QCOMPARE(seen.filter(u"QT_XCB_GL_INTEGRATION="_s), QStringList());
    // A session bus the user has is handed on; without one, an address that is no bus, so
    // that nothing started from the program starts a bus of its own.
    const QString bus = env.value(u"DBUS_SESSION_BUS_ADDRESS"_s);
    QCOMPARE(seen.filter(u"DBUS_SESSION_BUS_ADDRESS="_s),
             QStringList{u"DBUS_SESSION_BUS_ADDRESS="_s + (bus.isEmpty() ? u"disabled:"_s : bus)});
    // Nothing the program started runs on after it: the opener ends at once.
    QTRY_COMPARE_WITH_TIMEOUT(session.processesLeft(), QStringList(), 10000);
}

// Catches a light seam where the title bar's pieces meet at a fractional scale: the frame
// sits one pixel in, 1.5 device pixels, so the pieces' shared edges fall inside a pixel.
void DesktopTest::titleBarWholeAtOneAndAHalf()
{
    Session session;
    QVERIFY(session.prepare());
    Program program(programEnvironment(session, {u"QT_SCALE_FACTOR=1.5"_s}),
                    QProcess::ForwardedErrorChannel);
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));
    QVERIFY2(watchThroughStart(program, [] {}),
             "the program ended, or its page view never started a renderer");
    const QList<quint32> windows = clientWindows();
    QCOMPARE(windows.size(), 1);
    const QImage shot = screenshot(windows.first(), session.scratch());
    QVERIFY(shot.width() > 400);

    // Below the caption the bar's pictures shade from top to bottom only: every column from
    // clear of the rounded corner to clear of the buttons has the same colour, pieces and
    // joins alike. (The bar is 22 pixels high, 33 device pixels here; the caption is centred.)
    const int y = 27;
    const QRgb reference = shot.pixel(150, y);
    for (int x = 8; x < shot.width() - 200; ++x) {
        const QRgb p = shot.pixel(x, y);
        const int off =
            qMax(qAbs(qRed(p) - qRed(reference)),
                 qMax(qAbs(qGreen(p) - qGreen(reference)), qAbs(qBlue(p) - qBlue(reference))));
        QVERIFY2(off <= 3, qUtf8Printable(u"column %1 differs by %2"_s.arg(x).arg(off)));
    }
    QVERIFY(closeThroughWindowManager(program, windows.first()));
}

QTEST_GUILESS_MAIN(DesktopTest)
#include "desktop_test.moc"
