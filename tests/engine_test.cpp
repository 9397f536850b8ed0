#include "application.h"
#include "openerlog.h"
#include "openrecorder.h"
#include "Unit1.h"
#include "urls.h"

#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

using testsupport::loggedOpens;
using testsupport::openerLog;

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The main window of the started program, as the X server knows it: its id and place.
struct XWindow
{
    QString id;
    QRect geometry;
};

XWindow findWindow()
{
    // --sync waits until the window is mapped; the outer timeout bounds the wait.
    const QString id = run(u"timeout"_s, {u"60"_s, u"xdotool"_s, u"search"_s, u"--sync"_s,
                                          u"--onlyvisible"_s, u"--classname"_s, u"^lumora$"_s})
                           .section(u'\n', 0, 0);
    if (id.isEmpty())
        return {};
    const QString shell = run(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, id});
    auto value = [&](const QString &key) {
        return QRegularExpression(u"^"_s + key + u"=(\\d+)$"_s, QRegularExpression::MultilineOption)
            .match(shell)
            .captured(1)
            .toInt();
    };
    return {id, QRect(value(u"X"_s), value(u"Y"_s), value(u"WIDTH"_s), value(u"HEIGHT"_s))};
}

QImage screenshot()
{
    QProcess import;
    import.start(u"import"_s, {u"-window"_s, u"root"_s, u"png:-"_s});
    if (!import.waitForFinished(60000))
        return {};
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

// The page area of a window of the given size, from the form's places and anchors: the
// group box is 340 pixels narrower and 141 lower than the window.
QRect pageArea(const XWindow &window)
{
    return QRect(window.geometry.topLeft() + QPoint(1 + 323, 107),
                 QSize(window.geometry.width() - 340, window.geometry.height() - 141));
}

// Share of the pixels of an area that a test picks out.
template <typename Test> double share(const QImage &image, const QRect &area, Test test)
{
    int hits = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++all)
            hits += test(QColor(image.pixel(x, y))) ? 1 : 0;
    return all ? double(hits) / all : 0;
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PATH"_s, QStringLiteral(LUMORA_FAKE_OPENER_DIR ":") + env.value(u"PATH"_s));
    env.insert(u"LUMORA_OPENER_LOG"_s, openerLog());
    env.insert(u"BROWSER"_s, u"xdg-open"_s);
    env.remove(u"QTWEBENGINEPROCESS_PATH"_s);
    return env;
}

bool endBySignal(QProcess &program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    return program.waitForFinished(20000) && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
}

} // namespace

// A machine where the web engine cannot start: the program lives on without its page view.
class EngineTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enginePrerequisites_data();
    void enginePrerequisites();
    void noticeInPlaceOfPage();
    void programComesUpWithoutHelper();
    void programShowsPagesWithReadOnlySharedMemory();
};

void EngineTest::init()
{
    QFile::remove(openerLog());
}

void EngineTest::cleanup()
{
    qunsetenv("QTWEBENGINEPROCESS_PATH");
    qunsetenv("QTWEBENGINE_RESOURCES_PATH");
}

void EngineTest::enginePrerequisites_data()
{
    QTest::addColumn<QString>("helper");    // QTWEBENGINEPROCESS_PATH, empty: not set
    QTest::addColumn<QString>("resources"); // QTWEBENGINE_RESOURCES_PATH, empty: not set
    QTest::addColumn<QString>("problem");   // a part of the answer, empty: none

    const QString realHelper =
        QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u"/QtWebEngineProcess"_s;
    const QString notRunnable = QStringLiteral(LUMORA_TEST_DATA "/clicks.htm");
    QTest::newRow("as installed") << QString() << QString() << QString();
    QTest::newRow("helper named where it is") << realHelper << QString() << QString();
    QTest::newRow("helper missing") << u"/nonexistent/x"_s << QString() << u"/nonexistent/x"_s;
    QTest::newRow("helper not a program") << notRunnable << QString() << notRunnable;
    QTest::newRow("helper a folder") << u"/tmp"_s << QString() << u"/tmp"_s;
    QTest::newRow("resources missing") << QString() << u"/nonexistent/r"_s << u"/nonexistent/r"_s;
}

// Catches a check that lets the engine start where it will end the program, or that stops
// it where it would have run.
void EngineTest::enginePrerequisites()
{
    QFETCH(QString, helper);
    QFETCH(QString, resources);
    QFETCH(QString, problem);
    if (!helper.isEmpty())
        qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helper));
    if (!resources.isEmpty())
        qputenv("QTWEBENGINE_RESOURCES_PATH", QFile::encodeName(resources));
    const QString answer = TWebBrowser::prepareEngine();
    if (problem.isEmpty())
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.contains(problem), qUtf8Printable(answer));
}

// Catches a window that dies, shows a blank page area, or stops working when the engine's
// helper is missing.
void EngineTest::noticeInPlaceOfPage()
{
    qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/x");
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler(u"http"_s, &recorder, "open");
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY_WITH_TIMEOUT(form.WebBrowser1->startFailureNotice(), 10000);
        QLabel *notice = form.WebBrowser1->startFailureNotice();
        QCOMPARE(notice->text(), u"页面视图无法启动，课程页面暂时不能显示。\n请重新安装本程序。"_s);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->parentWidget(), form.GroupBox1);
        QCOMPARE(notice->geometry(), form.GroupBox1->rect());
        QVERIFY(!form.WebBrowser1->isVisible());
        QVERIFY(!form.WebBrowser1->hasPage());

        // Buttons that show pages do nothing harmful; one that opens an address still does.
        QTest::mouseClick(form.suiButton1, Qt::LeftButton);
        QTest::mouseClick(form.suiButton2, Qt::LeftButton);
        QCOMPARE(recorder.opened, QList<QUrl>{links::TextbookOrderUrl()});
        QVERIFY(!form.WebBrowser1->hasPage());
        QVERIFY(form.close());
    }
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QCOMPARE(recorder.opened, (QList<QUrl>{links::TextbookOrderUrl(), links::ForumBoardUrl()}));
}

// Catches the real program ending at start (as the engine does when it cannot find its
// helper), or a window that no longer answers, shows no notice, or closes badly.
void EngineTest::programComesUpWithoutHelper()
{
    QProcessEnvironment env = programEnvironment();
    env.insert(u"QTWEBENGINEPROCESS_PATH"_s, u"/nonexistent/x"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    const XWindow window = findWindow();
    QVERIFY2(!window.id.isEmpty(), "no window came up");
    QVERIFY(window.geometry.width() >= 991 && window.geometry.height() >= 673);

    // The notice's dark text sits in the middle of the page area; the area is blank without it.
    const QRect area = pageArea(window);
    const QRect middle(area.center() - QPoint(150, 25), QSize(300, 50));
    QTRY_VERIFY_WITH_TIMEOUT(
        share(screenshot(), middle, [](QColor c) { return c.lightness() < 100; }) > 0.01, 20000);

    // 教材订购, the second button: 1 + 110 + 96 / 2 across, 28 + 73 / 2 down.
    run(u"xdotool"_s,
        {u"mousemove"_s, u"--window"_s, window.id, u"159"_s, u"64"_s, u"click"_s, u"1"_s});
    QTRY_COMPARE_WITH_TIMEOUT(
        loggedOpens(), QStringList{links::TextbookOrderUrl().toString(QUrl::FullyEncoded)}, 20000);
    QCOMPARE(program.state(), QProcess::Running);

    QVERIFY(endBySignal(program));
    QTRY_COMPARE(loggedOpens(), (QStringList{links::TextbookOrderUrl().toString(QUrl::FullyEncoded),
                                             links::ForumBoardUrl().toString(QUrl::FullyEncoded)}));
}

// Catches an engine that dies because /dev/shm takes no file, where the temporary folder
// would have served.
void EngineTest::programShowsPagesWithReadOnlySharedMemory()
{
    // A mount namespace of the program's own with a read-only /dev/shm; the machine's stays
    // as it is. A user namespace makes this possible without being root, where allowed.
    const int probe =
        QProcess::execute(u"unshare"_s, {u"--mount"_s, u"--map-root-user"_s, u"sh"_s, u"-c"_s,
                                         u"mount -t tmpfs -o ro tmpfs /dev/shm"_s});
    if (probe != 0)
        QSKIP("this machine lets no test make a mount namespace of its own");

    QProcessEnvironment env = programEnvironment();
    // Root inside the namespace, the engine needs its sandbox off.
    env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(u"unshare"_s, {u"--mount"_s, u"--map-root-user"_s, u"sh"_s, u"-c"_s,
                                 u"mount -t tmpfs -o ro tmpfs /dev/shm && exec \"$0\""_s,
                                 QStringLiteral(LUMORA_PROGRAM)});
    QVERIFY(program.waitForStarted());
    const XWindow window = findWindow();
    QVERIFY2(!window.id.isEmpty(), "no window came up");

    // The start page's dark green title band along the top of the page area.
    const QRect area = pageArea(window);
    const QRect band(area.topLeft() + QPoint(20, 10), QSize(area.width() - 40, 20));
    QTRY_VERIFY_WITH_TIMEOUT(share(screenshot(), band,
                                   [](QColor c) {
                                       return c.green() > c.red() + 30 &&
                                              c.green() > c.blue() + 10 && c.lightness() < 120;
                                   }) > 0.5,
                             30000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(endBySignal(program));
    QTRY_COMPARE(loggedOpens(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)});
}

int main(int argc, char *argv[])
{
    // The in-process window opens through the test's recorder; the desktop's opener is only
    // for the started program.
    app::TApplication application(argc, argv);
    EngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "engine_test.moc"
