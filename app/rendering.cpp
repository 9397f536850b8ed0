#include "rendering.h"

#include <QByteArray>
#include <QList>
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

} // namespace app
