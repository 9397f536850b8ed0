#include "openexternal.h"

#include "appdir.h"

#include <QDesktopServices>

namespace links {

void OpenExternal(const QString &target)
{
    const QUrl url = externalUrlFor(target, app::AppDir());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace links
