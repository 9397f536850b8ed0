#include "rendering.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <iterator>

namespace app {

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
constexpr const char *GlSwitchNames[] = {"QT_XCB_GL_INTEGRATION",
                                         "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};
constexpr int GlSwitchCount = int(std::size(GlSwitchNames));
#else
constexpr const char *const *GlSwitchNames = nullptr;
constexpr int GlSwitchCount = 0;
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

GlIntegrationSwitches glIntegrationSwitches()
{
    return {GlSwitchNames, GlSwitchCount};
}

bool userChoseRendering()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
        !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return true;
    const GlIntegrationSwitches gl = glIntegrationSwitches();
    for (int i = 0; i < gl.count; ++i)
        if (!qEnvironmentVariableIsEmpty(gl.names[i]))
            return true;
    return GlSwitchCount > 0 && userNamedWaylandIntegration();
}

bool pageDrawsThroughGpu()
{
    if (!userChoseRendering())
        return false;
    const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    return backend != u"software" && backend != u"softwarecontext";
}

} // namespace app
