#include "application.h"

#include "buildinfo.h"
#include "errortext.h"
#include "rendering.h"
#include "title.h"

#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPointer>
#include <QSocketNotifier>

#include <exception>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#endif

namespace app {

namespace {

// Set when the program, not the user, turned the GL integrations off.
bool ownGlIntegrationSwitches = false;
QtMessageHandler previousMessageHandler = nullptr;

// With no GL integration, Qt and the engine say on every start that there is no GL, which
// is what the program asked for: Wayland's plugin on its one look at its switch, X11's when
// it cannot make the context Qt shares with the engine, and the engine when it finds nothing
// to draw through. A user who reads standard error for the reason the page view fails should
// not have to tell these from one. They come in Qt's general category, where the program's
// own lines are too, so they are sorted into a category of their own, off unless the user's
// logging rules turn it on (QT_LOGGING_RULES=lumora.rendering.warning=true).
Q_LOGGING_CATEGORY(ownRenderingChoice, "lumora.rendering", QtCriticalMsg)

bool saysThereIsNoGl(const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "qt.qpa.wayland") == 0)
        return text.contains(QLatin1String("client buffer integration"));
    if (qstrcmp(context.category, "default") != 0)
        return false;
    return text.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL")) ||
           text.trimmed() == QLatin1String("No suitable graphics backend found");
}

// Called from whichever thread writes; it keeps no state of its own.
void sortOwnRenderingChoice(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && saysThereIsNoGl(context, text)) {
        if (ownRenderingChoice().isWarningEnabled()) {
            const QMessageLogContext sorted(context.file, context.line, context.function,
                                            ownRenderingChoice().categoryName());
            previousMessageHandler(type, sorted, text);
        }
        return;
    }
    previousMessageHandler(type, context, text);
}

// The pages are static course pages that need no GPU: drawn in software, the page view starts
// sooner, takes less memory, writes no shader cache, and never makes the window trade its
// native surface for a GL one after it is shown. The page view sets Qt Quick's software
// scene graph itself when it comes (see app/rendering.h for the user's switches); what has to
// happen before the platform plugin loads is turning off the GL integration of the windows
// (each by a name the plugin has no integration for), which would be set up for nothing.
void choosePageRendering()
{
    if (userChoseRendering())
        return;
    const auto gl = glIntegrationSwitches();
    if (gl.empty())
        return;
    for (const char *name : gl)
        qputenv(name, "none");
    ownGlIntegrationSwitches = true;
    // For the program's whole life: the engine's line comes from its GPU thread, at no set time.
    previousMessageHandler = qInstallMessageHandler(sortOwnRenderingChoice);
}

// The engine describes its whole set-up at every start (Qt's qt.webenginecontext category, at
// the info level), which tells a user nothing to act on. The program's rule ranks below the
// user's QT_LOGGING_RULES, so "qt.webenginecontext.info=true" there brings it back.
void quietEngineSetUp()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

// Runs before the QApplication base is constructed: rendering is chosen before the platform
// plugin loads, and the web engine wants shared GL contexts set up front. On a GPU path Qt
// would keep compiled shaders in the user's cache folder; the program writes nothing.
int &prepare(int &argc)
{
    quietEngineSetUp();
    choosePageRendering();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    return argc;
}

// The switches are environment variables, and the user's browser and the programs that open
// documents inherit the environment. The platform plugin reads its switch once, on the first
// question about OpenGL: ask that question now, then take the variables back out.
void forgetGlIntegrationSwitches()
{
    if (!ownGlIntegrationSwitches)
        return;
    QOpenGLContext::supportsThreadedOpenGL();
    for (const char *name : glIntegrationSwitches())
        qunsetenv(name);
}

void addFontFallbacks()
{
    // The form names Windows fonts. Where they are missing, look-alikes at the same pixel
    // heights keep the layout; the CJK families cover the Chinese captions.
#ifdef Q_OS_WIN
    // Every Windows 10 and 11, whatever its language, has SimSun (宋体 is its Chinese name),
    // NSimSun and Microsoft YaHei among its core fonts, as well as Tahoma and Microsoft Sans
    // Serif; the other Chinese families (SimHei, KaiTi, FangSong, DengXian) are optional.
    const QStringList cjk = {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                             QStringLiteral("Microsoft YaHei")};
    const QStringList sans = {QStringLiteral("Microsoft Sans Serif"),
                              QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
#else
    const QStringList cjk = {QStringLiteral("SimSun"),
                             QStringLiteral("NSimSun"),
                             QStringLiteral("Noto Serif CJK SC"),
                             QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("WenQuanYi Zen Hei"),
                             QStringLiteral("WenQuanYi Micro Hei"),
                             QStringLiteral("Source Han Sans SC"),
                             QStringLiteral("Songti SC"),
                             QStringLiteral("PingFang SC")};
    const QStringList sans = {QStringLiteral("Microsoft Sans Serif"),
                              QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Liberation Sans"),
                              QStringLiteral("Noto Sans"),
                              QStringLiteral("Helvetica"),
                              QStringLiteral("WenQuanYi Zen Hei")};
#endif
    QFont::insertSubstitutions(QStringLiteral("宋体"), cjk);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);
}

#ifdef Q_OS_UNIX
constexpr int CloseSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t CloseSignalCount = std::size(CloseSignals);

// The handler's only work is a byte into this pipe. The byte stays there until an event loop
// with a window to close reads it, so a signal that comes while the program is still starting
// is not lost.
int signalPipe[2] = {-1, -1};
// What each close signal did before the program took it over, put back once nobody reads the
// pipe any more.
struct sigaction previousActions[CloseSignalCount];
bool handlerInstalled[CloseSignalCount] = {};

extern "C" void onCloseSignal(int signo)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signo);
    // Only async-signal-safe work here: the byte wakes the event loop, which does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}
#endif

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(prepare(argc), argv)
{
    setApplicationName(QStringLiteral("Lumora"));
    setApplicationDisplayName(applicationTitle());
    setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    // Lets the desktop match the window to the installed menu entry and its icon.
    setDesktopFileName(QStringLiteral(LUMORA_APP_ID));
    forgetGlIntegrationSwitches();
    addFontFallbacks();
    // The first text the window measures needs the system's font list, which takes the font
    // configuration's files to read and parse (the longest single step before the first
    // frame, and far longer on a cold start). The font database is safe to fill from any
    // thread: the form is built meanwhile, and its first use of a font waits for the rest.
    m_fontDatabase = std::thread([] { QFontDatabase::families(); });
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showError(errorText(e));
    } catch (...) {
        showError(QStringLiteral("未知错误"));
    }
    return false;
}

void TApplication::showError(const QString &text)
{
    // A handler that keeps throwing while its box is up must not stack boxes without end.
    if (m_showingError)
        return;
    m_showingError = true;
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok,
                    activeWindow());
    box.exec();
    m_showingError = false;
}

void TApplication::routeCloseRequestsTo(QWidget *mainWindow)
{
    m_mainWindow = mainWindow;
    connect(this, &QGuiApplication::commitDataRequest, this, &TApplication::closeMainWindow,
            Qt::DirectConnection);
#ifdef Q_OS_UNIX
    catchCloseSignals();
    if (signalPipe[0] == -1 || m_signalNotifier)
        return;
    // Bytes already in the pipe make the notifier fire on the loop's first round: a signal
    // that came before the window existed closes it as soon as the loop runs.
    m_signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        // Several signals at once are one close request.
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        closeMainWindow();
    });
#endif
}

TApplication::~TApplication()
{
    if (m_fontDatabase.joinable())
        m_fontDatabase.join();
#ifdef Q_OS_UNIX
    // Past the event loop nobody is left to read the pipe: signals get the effect they had
    // before the program took them over.
    for (std::size_t i = 0; i < CloseSignalCount; ++i) {
        if (handlerInstalled[i])
            ::sigaction(CloseSignals[i], &previousActions[i], nullptr);
        handlerInstalled[i] = false;
    }
#endif
}

void catchCloseSignals()
{
#ifdef Q_OS_UNIX
    if (signalPipe[0] == -1) {
        if (::pipe(signalPipe) != 0) {
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }
        // Not for the browser or any other program started from here; and a full pipe must
        // never block the handler, nor an empty one the loop that drains it.
        for (int fd : signalPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    struct sigaction action = {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    // The signal may land on any thread, the web engine's and Qt's own among them, and not all
    // of their code expects a call to fail with EINTR. The event loop needs no interrupted
    // call to notice the signal: the byte in the pipe wakes it. What this cannot do is free a
    // GUI thread stuck in a call that never returns; the program makes none (files it reads
    // are opened so that opening cannot block).
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < CloseSignalCount; ++i) {
        if (handlerInstalled[i] || ::sigaction(CloseSignals[i], nullptr, &previousActions[i]) != 0)
            continue;
        // Whoever started the program with a signal ignored (nohup for SIGHUP, a shell for
        // the SIGINT of a background job) asked for exactly that, and it stays so.
        const struct sigaction &before = previousActions[i];
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN)
            continue;
        handlerInstalled[i] = ::sigaction(CloseSignals[i], &action, nullptr) == 0;
    }
#endif
}

void TApplication::closeMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->close();
}

} // namespace app
