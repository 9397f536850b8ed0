#include "application.h"

#include "buildinfo.h"
#include "errortext.h"
#include "process.h"
#include "rendering.h"
#include "title.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>

#include <exception>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace app {

namespace {

// Where the desktop runs no session bus, whoever asks for one (Qt's accessibility bridge as
// the window is made, the desktop's xdg-open as it works out the desktop to open the forum page)
// would have the D-Bus library start one of its own ("autolaunch"): a bus daemon that outlives
// the program, its address kept in the home folder. No screen reader or desktop service listens
// on such a bus, so the program names an address that is no bus at all, for itself and for the
// programs it starts. A session bus that is there (named, or at the runtime folder's "bus") is
// used.
void keepSessionBusFromAutolaunching()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + u"/bus"))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
#endif
}

// Runs before the QApplication base is constructed, as the rendering has to be chosen before
// the platform plugin loads, and the session bus before anything asks for it.
int &prepare(int &argc)
{
    prepareRendering();
    keepSessionBusFromAutolaunching();
    return argc;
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
    // Where no thread can be started, the first use of a font fills it.
    try {
        m_fontDatabase = std::thread([] { QFontDatabase::families(); });
    } catch (const std::system_error &) {
    }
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
    catchCloseSignals();
    const int pipe = closeRequestPipe();
    if (pipe == -1 || m_signalNotifier)
        return;
    // Bytes already in the pipe make the notifier fire on the loop's first round: a signal
    // that came before the window existed closes it as soon as the loop runs.
    m_signalNotifier = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this, pipe] {
#ifdef Q_OS_UNIX
        // Several signals at once are one close request.
        char bytes[16];
        while (::read(pipe, bytes, sizeof bytes) > 0) {
        }
#endif
        closeMainWindow();
    });
}

TApplication::~TApplication()
{
    if (m_fontDatabase.joinable())
        m_fontDatabase.join();
    // Past the event loop nobody is left to read the pipe: signals get the effect they had
    // before the program took them over.
    releaseCloseSignals();
}

void TApplication::closeMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->close();
}

} // namespace app
