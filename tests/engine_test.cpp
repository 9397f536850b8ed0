#include "elf.h"
#include "enginecheck.h"
#include "files.h"
#include "openerlog.h"
#include "openrecorder.h"
#include "processes.h"
#include "Unit1.h"
#include "urls.h"
#include "windowtest.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

using testsupport::loggedOpens;
using testsupport::openerLog;

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    return testsupport::runTool(program, arguments, 60000).trimmed();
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

// The files the engine check makes to see that a folder takes one, left in the folder.
QStringList probeFiles(const QString &folder)
{
    return QDir(folder).entryList({u".lumora-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// What to say when the started program shows no window: whether it ended, and how.
QString noWindow(QProcess &program)
{
    if (!program.waitForFinished(0))
        return u"no window came up"_s;
    return program.exitStatus() == QProcess::CrashExit
               ? u"no window came up: the program crashed"_s
               : u"no window came up: the program ended with %1"_s.arg(program.exitCode());
}

bool endBySignal(QProcess &program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    return program.waitForFinished(20000) && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
}

// The notice where the page would be, and the window working on: buttons that show pages do
// nothing harmful, one that opens an address still does.
void checkNoticeInPlaceOfPage(TForm1 &form, const QString &notice, const OpenRecorder &recorder)
{
    QTRY_VERIFY_WITH_TIMEOUT(form.WebBrowser1->startFailureNotice(), 10000);
    QLabel *label = form.WebBrowser1->startFailureNotice();
    QCOMPARE(label->text(), notice);
    QTRY_VERIFY(label->isVisible());
    QCOMPARE(label->parentWidget(), form.GroupBox1);
    QCOMPARE(label->geometry(), form.GroupBox1->rect());
    QVERIFY(!form.WebBrowser1->isVisible());
    QVERIFY(!form.WebBrowser1->hasPage());
    // The find keys open no find bar: without a page it could never search.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (const QKeyCombination key :
         {QKeyCombination(Qt::ControlModifier, Qt::Key_F), QKeyCombination(Qt::Key_F3)}) {
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        QVERIFY2(!form.FindBar1->isVisible(), qUtf8Printable(QKeySequence(key).toString()));
    }
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    QTest::mouseClick(form.suiButton2, Qt::LeftButton);
    QCOMPARE(recorder.opened, QList<QUrl>{links::TextbookOrderUrl()});
    QVERIFY(!form.WebBrowser1->hasPage());
}

} // namespace

// A machine where the web engine cannot start: the program lives on without its page view.
class EngineTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void enginePrerequisites_data();
    void enginePrerequisites();
    void sandboxTurnedOff_data();
    void sandboxTurnedOff();
    // Before anything loads the real module into this process, which cannot be undone.
    void moduleMissingOrBroken_data();
    void moduleMissingOrBroken();
    void noticeInPlaceOfPage_data();
    void noticeInPlaceOfPage();
    void noticeWithoutPages();
    void programComesUpWithoutHelper();
    void programComesUpWithoutModule_data();
    void programComesUpWithoutModule();
    void programComesUpAsRootWithSandboxOn();
    void programShowsPagesWithReadOnlySharedMemory_data();
    void programShowsPagesWithReadOnlySharedMemory();

private:
    // The started program's window with its notice, a button that opens an address, and the
    // end by SIGTERM that opens the forum page once.
    void checkNoticeAndButtons(QProcess &program);

    QProcessEnvironment m_environment;
};

void EngineTest::initTestCase()
{
    m_environment = QProcessEnvironment::systemEnvironment();
}

void EngineTest::init()
{
    QFile::remove(openerLog());
}

void EngineTest::cleanup()
{
    // Each test changes the engine's variables in this process as it needs; they go back to
    // what the test run was started with.
    for (const char *name : {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH",
                             "QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"}) {
        const QString key = QString::fromLatin1(name);
        if (m_environment.contains(key))
            qputenv(name, m_environment.value(key).toLocal8Bit());
        else
            qunsetenv(name);
    }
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
// it where it would have run; and one that leaves its shared-memory probe behind, a file
// in /dev/shm on every start.
void EngineTest::enginePrerequisites()
{
    QFETCH(QString, helper);
    QFETCH(QString, resources);
    QFETCH(QString, problem);
    // The sandbox has rows of its own; off, it lets the check go on to the shared memory.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!helper.isEmpty())
        qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helper));
    if (!resources.isEmpty())
        qputenv("QTWEBENGINE_RESOURCES_PATH", QFile::encodeName(resources));
    const QStringList before = probeFiles(u"/dev/shm"_s);
    const QString answer = ui::prepareEngine().cause;
    if (problem.isEmpty())
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.contains(problem), qUtf8Printable(answer));
    // Another program's check, running at the same time, has its probe there for a moment.
    const auto left = [&] {
        QStringList files = probeFiles(u"/dev/shm"_s);
        files.removeIf([&](const QString &file) { return before.contains(file); });
        return files;
    };
    QTRY_COMPARE_WITH_TIMEOUT(left(), QStringList(), 2000);
}

void EngineTest::sandboxTurnedOff_data()
{
    QTest::addColumn<QByteArray>("disableSandbox"); // QTWEBENGINE_DISABLE_SANDBOX, null: unset
    QTest::addColumn<QByteArray>("flags");          // QTWEBENGINE_CHROMIUM_FLAGS, null: unset
    QTest::addColumn<bool>("off");

    // Each row as the engine itself took it, started as root with these settings.
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << false;
    QTest::newRow("variable 1") << QByteArray("1") << QByteArray() << true;
    QTest::newRow("variable 0") << QByteArray("0") << QByteArray() << true;
    QTest::newRow("variable empty") << QByteArray("") << QByteArray() << true;
    QTest::newRow("other flags") << QByteArray() << QByteArray("--disable-gpu") << false;
    QTest::newRow("switch among others")
        << QByteArray() << QByteArray("--disable-gpu  --no-sandbox") << true;
    QTest::newRow("one dash") << QByteArray() << QByteArray("-no-sandbox") << true;
    QTest::newRow("with a value") << QByteArray() << QByteArray("--no-sandbox=0") << true;
    QTest::newRow("quoted") << QByteArray() << QByteArray("\"--no-sandbox\"") << true;
    QTest::newRow("one process") << QByteArray() << QByteArray("--single-process") << true;
    QTest::newRow("in capitals") << QByteArray() << QByteArray("--NO-SANDBOX") << false;
    QTest::newRow("longer name") << QByteArray() << QByteArray("--no-sandboxing") << false;
    QTest::newRow("setuid sandbox only")
        << QByteArray() << QByteArray("--disable-setuid-sandbox") << false;
    QTest::newRow("inside a quoted value")
        << QByteArray() << QByteArray("--user-agent=\"x --no-sandbox\"") << false;
    QTest::newRow("after the end of switches")
        << QByteArray() << QByteArray("-- --no-sandbox") << false;
    QTest::newRow("not a switch") << QByteArray() << QByteArray("no-sandbox") << false;
}

// Catches a notice where the engine would have run as root (the user turned the sandbox
// off in one of the ways the engine knows), and a start where it would end the program.
void EngineTest::sandboxTurnedOff()
{
    QFETCH(QByteArray, disableSandbox);
    QFETCH(QByteArray, flags);
    QFETCH(bool, off);
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!disableSandbox.isNull())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", disableSandbox);
    if (!flags.isNull())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCOMPARE(ui::engineSandboxOff(), off);
}

void EngineTest::moduleMissingOrBroken_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("cause"); // a part of what goes to standard error
    // Qt's own "not found", in the language its translations give it: the window loads Qt's
    // translations for Chinese once it has been on screen.
    QTest::newRow("missing") << u"remove"_s << u"<Qt: not found>"_s;
    QTest::newRow("empty file") << u"empty"_s << u"lumora-pageview.so"_s;
    QTest::newRow("not a library") << u"text"_s << u"lumora-pageview.so"_s;
    // As a download or a disk that broke off gives it: the plugin's data at the start of
    // the file is still there, the code it describes is not. Cut inside what the loader maps:
    // past that only debugging information may be missing, and the module would still load.
    QTest::newRow("cut short") << u"half"_s << u"lumora-pageview.so"_s;
    QTest::newRow("a folder in its place") << u"folder"_s << u"<Qt: not found>"_s;
}

// Catches a window that dies, or whose page view tries to go on, when the page view module
// beside the program is gone or damaged (an antivirus program's quarantine, a broken copy):
// the notice shows in the page area, the cause goes to standard error, and the buttons work.
void EngineTest::moduleMissingOrBroken()
{
    QFETCH(QString, damage);
    QFETCH(QString, cause);
    const QString module = QCoreApplication::applicationDirPath() + u"/lumora-pageview.so"_s;
    const QString aside = module + u".aside"_s;
    QVERIFY(QFile::exists(module) || QFile::exists(aside));
    if (!QFile::exists(aside))
        QVERIFY(QFile::rename(module, aside));
    const auto restore = qScopeGuard([&] {
        QFile::remove(module);
        QDir(module).removeRecursively();
        QFile::rename(aside, module);
    });
    QFile original(aside);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    QVERIFY(testsupport::loadedSize(bytes) > 0);
    QFile broken(module);
    if (damage == u"folder")
        QVERIFY(QDir().mkpath(module));
    else if (damage != u"remove")
        QVERIFY(broken.open(QIODevice::WriteOnly) &&
                broken.write(damage == u"half"   ? bytes.left(testsupport::loadedSize(bytes) / 2)
                             : damage == u"text" ? QByteArray("not a library\n")
                                                 : QByteArray()) >= 0);
    broken.close();
    if (cause == u"<Qt: not found>") {
        QPluginLoader nowhere(QDir(QDir::tempPath()).filePath(u"no-such-module.so"_s));
        QVERIFY(!nowhere.load());
        cause = nowhere.errorString();
    }

    // The cause, and the file looked for, which the loader itself names only for some causes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^The page view cannot start: the page view "_s
                                            u"module cannot be loaded: (?=.*"_s +
                                            QRegularExpression::escape(cause) + u")(?=.*"_s +
                                            QRegularExpression::escape(module) + u')'));
    OpenRecorder recorder;
    testsupport::recordOpens(recorder, {u"http"_s});
    const auto stopRecording = qScopeGuard([] { testsupport::stopRecordingOpens({u"http"_s}); });
    {
        TForm1 form;
        QVERIFY(testsupport::showForm(form));
        checkNoticeInPlaceOfPage(
            form, u"页面视图无法启动，课程页面暂时不能显示。\n请重新安装本程序。"_s, recorder);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!form.WebBrowser1->pageWidget());
    }
}

void EngineTest::noticeInPlaceOfPage_data()
{
    QTest::addColumn<bool>("asRoot"); // the sandbox on, as root; otherwise the helper missing
    QTest::addColumn<QString>("notice");

    QTest::newRow("helper missing")
        << false << u"页面视图无法启动，课程页面暂时不能显示。\n请重新安装本程序。"_s;
    QTest::newRow("root with the sandbox on")
        << true
        << u"页面视图无法以管理员（root）身份运行，课程页面暂时不能显示。\n"
           u"请以普通用户身份启动本程序；\n"
           u"或者设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1 后再启动，\n"
           u"但这会关闭页面视图的安全沙箱，风险自负。"_s;
}

// Catches a window that dies, shows a blank page area or the wrong advice, or stops working
// when the engine cannot start.
void EngineTest::noticeInPlaceOfPage()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, notice);
    if (asRoot) {
        if (::geteuid() != 0)
            QSKIP("the test runs as a normal user");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    } else {
        qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/x");
    }
    OpenRecorder recorder;
    testsupport::recordOpens(recorder, {u"http"_s});
    const auto stopRecording = qScopeGuard([] { testsupport::stopRecordingOpens({u"http"_s}); });
    {
        TForm1 form;
        QVERIFY(testsupport::showForm(form));
        checkNoticeInPlaceOfPage(form, notice, recorder);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(form.close());
    }
    testsupport::stopRecordingOpens({u"http"_s});
    QCOMPARE(recorder.opened, (QList<QUrl>{links::TextbookOrderUrl(), links::ForumBoardUrl()}));
}

// Catches a page view that, without the data folder beside the program, starts the engine to
// show its English error page for every page, instead of saying to reinstall.
void EngineTest::noticeWithoutPages()
{
    const QString data = QCoreApplication::applicationDirPath() + u"/data"_s;
    const QString aside = data + u".aside"_s;
    QVERIFY(QFileInfo(data).isDir());
    QVERIFY(QDir().rename(data, aside));
    const auto restore = qScopeGuard([&] { QDir().rename(aside, data); });
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(u"The page view cannot start: the folder of the course "_s
                                    u"pages is missing: "_s +
                                    data));
    OpenRecorder recorder;
    testsupport::recordOpens(recorder, {u"http"_s});
    const auto stopRecording = qScopeGuard([] { testsupport::stopRecordingOpens({u"http"_s}); });
    TForm1 form;
    QVERIFY(testsupport::showForm(form));
    checkNoticeInPlaceOfPage(
        form, u"课程页面所在的 data 文件夹缺失，课程页面暂时不能显示。\n请重新安装本程序。"_s,
        recorder);
}

// Catches the real program ending at start (as the engine does when it cannot find its
// helper, or is run as root with its sandbox on), or a window that no longer answers, shows
// no notice, or closes badly.
void EngineTest::programComesUpWithoutHelper()
{
    QProcessEnvironment env = programEnvironment();
    env.insert(u"QTWEBENGINEPROCESS_PATH"_s, u"/nonexistent/x"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    checkNoticeAndButtons(program);
}

void EngineTest::programComesUpWithoutModule_data()
{
    QTest::addColumn<QString>("inPlace"); // what lies where the module would, empty: nothing
    QTest::addColumn<QString>("cause");   // a part of what goes to standard error
    QTest::newRow("missing") << QString() << u"the page view module cannot be loaded"_s;
    // A plugin the loader takes, that makes no page views. Once loaded it stays in the
    // process under the module's name, so this is tried in a program of its own.
    QTest::newRow("another Qt plugin in its place")
        << QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/imageformats/libqsvg.so"_s
        << u"not a page view module of this program"_s;
}

// Catches a program that ends at start, as one would that links a library that is not
// there, when its page view module is missing from its folder, or that calls into whatever
// plugin lies in the module's place.
void EngineTest::programComesUpWithoutModule()
{
    QFETCH(QString, inPlace);
    QFETCH(QString, cause);
    // The program in a folder of its own, as installed, without its module.
    QTemporaryDir folder;
    const QFileInfo built(QStringLiteral(LUMORA_PROGRAM));
    QVERIFY(testsupport::copyTree(built.absolutePath(), folder.path()));
    const QString module = folder.filePath(u"lumora-pageview.so"_s);
    QVERIFY(QFile::remove(module));
    if (!inPlace.isEmpty())
        QVERIFY2(QFile::copy(inPlace, module), qUtf8Printable(inPlace));
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(folder.filePath(built.fileName()), {});
    QVERIFY(program.waitForStarted());
    checkNoticeAndButtons(program);
    if (QTest::currentTestFailed())
        return;
    const QString said = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(said.contains(u"The page view cannot start: "_s + cause), qUtf8Printable(said));
    QVERIFY2(said.contains(folder.filePath(u"lumora-pageview.so"_s)), qUtf8Printable(said));
}

void EngineTest::programComesUpAsRootWithSandboxOn()
{
    QProcessEnvironment env = programEnvironment();
    env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
    env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    if (::geteuid() == 0) {
        program.start(QStringLiteral(LUMORA_PROGRAM), {});
    } else {
        // A normal user is root inside a user namespace, where the system allows one.
        if (QProcess::execute(u"unshare"_s, {u"--map-root-user"_s, u"true"_s}) != 0)
            QSKIP("a normal user, and this machine gives the test no user namespace");
        program.start(u"unshare"_s, {u"--map-root-user"_s, QStringLiteral(LUMORA_PROGRAM)});
    }
    QVERIFY(program.waitForStarted());
    checkNoticeAndButtons(program);
    if (QTest::currentTestFailed())
        return;

    // The cause on standard error, and nothing from an engine that was started after all.
    const QString said = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(said.contains(u"The page view cannot start: the page engine does not run as root"_s),
             qUtf8Printable(said));
    QVERIFY2(!said.contains(u"Running as root without"_s), qUtf8Printable(said));
}

void EngineTest::checkNoticeAndButtons(QProcess &program)
{
    const XWindow window = findWindow();
    QVERIFY2(!window.id.isEmpty(), qPrintable(noWindow(program)));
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

void EngineTest::programShowsPagesWithReadOnlySharedMemory_data()
{
    // Root inside the namespace, the engine needs its sandbox off, which the user does in
    // one of two ways.
    QTest::addColumn<QString>("variable"); // QTWEBENGINE_DISABLE_SANDBOX, null: unset
    QTest::addColumn<QString>("flags");    // QTWEBENGINE_CHROMIUM_FLAGS
    QTest::newRow("sandbox off by its variable") << u"1"_s << u"--disable-gpu"_s;
    QTest::newRow("sandbox off among the engine's switches")
        << QString() << u"--disable-gpu --no-sandbox"_s;
}

// Catches an engine that dies because /dev/shm takes no file, where the temporary folder
// would have served; a switch to the temporary folder that drops the user's own switches
// for the engine; and a probe of the temporary folder left in it.
void EngineTest::programShowsPagesWithReadOnlySharedMemory()
{
    QFETCH(QString, variable);
    QFETCH(QString, flags);
    // A mount namespace of the program's own with a read-only /dev/shm; the machine's stays
    // as it is. A user namespace makes this possible without being root, where allowed.
    const int probe =
        QProcess::execute(u"unshare"_s, {u"--mount"_s, u"--map-root-user"_s, u"sh"_s, u"-c"_s,
                                         u"mount -t tmpfs -o ro tmpfs /dev/shm"_s});
    if (probe != 0)
        QSKIP("this machine lets no test make a mount namespace of its own");

    QProcessEnvironment env = programEnvironment();
    env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
    if (!variable.isNull())
        env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, variable);
    env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, flags);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    env.insert(u"TMPDIR"_s, temporary.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(u"unshare"_s, {u"--mount"_s, u"--map-root-user"_s, u"sh"_s, u"-c"_s,
                                 u"mount -t tmpfs -o ro tmpfs /dev/shm && exec \"$0\""_s,
                                 QStringLiteral(LUMORA_PROGRAM)});
    QVERIFY(program.waitForStarted());
    const XWindow window = findWindow();
    QVERIFY2(!window.id.isEmpty(), qPrintable(noWindow(program)));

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
    QCOMPARE(probeFiles(temporary.path()), QStringList());
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<EngineTest>(argc, argv);
}

#include "engine_test.moc"
