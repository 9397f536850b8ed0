#include "rendering.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QString>
#include <QtGlobal>

namespace app {

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
constexpr const char *GlSwitchNames[] = {"QT_XCB_GL_INTEGRATION",
                                         "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};
#else
constexpr std::span<const char *const> GlSwitchNames;
#endif

// Wayland's platform plugins named after an integration (wayland-egl, ...) take that one
// whatever the switch says: naming one is the user's choice of the GPU path.
bool userNamedWaylandIntegration()
{
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    for (const QByteArray &platform : platforms.split(';'))
        if (platform.startsWith("wayland-"))
            return true;
    return false;
}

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
// scene graph itself when it comes; what has to happen before the platform plugin loads is
// turning off the GL integration of the windows (each by a name the plugin has no integration
// for), which would be set up for nothing.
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

} // namespace

std::span<const char *const> glIntegrationSwitches()
{
    return GlSwitchNames;
}

bool userChoseRendering()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
        !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return true;
    const auto gl = glIntegrationSwitches();
    for (const char *name : gl)
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return !gl.empty() && userNamedWaylandIntegration();
}

bool pageDrawsThroughGpu()
{
    if (!userChoseRendering())
        return false;
    const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    return backend != u"software" && backend != u"softwarecontext";
}

void prepareRendering()
{
    quietEngineSetUp();
    choosePageRendering();
    // The web engine wants GL contexts shared from the start, on whichever path it draws. On
    // a GPU path Qt would keep compiled shaders in the user's cache folder; the program
    // writes nothing.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
}

void forgetGlIntegrationSwitches()
{
    if (!ownGlIntegrationSwitches)
        return;
    QOpenGLContext::supportsThreadedOpenGL();
    for (const char *name : glIntegrationSwitches())
        qunsetenv(name);
}

} // namespace app
