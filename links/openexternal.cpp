#include "openexternal.h"

#include "appdir.h"

#include <QDesktopServices>

namespace links {

void OpenExternal(const QString &target)
{
    // A relative target is a file the publisher ships beside the link map.
    const QUrl url = externalUrlFor(target, app::dataDir());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace links
