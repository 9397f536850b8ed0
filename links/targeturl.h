#pragma once

#include <QString>
#include <QUrl>

namespace links {

// How a target is handed over to the desktop: web and other addresses as written, a target
// starting with "www." or "ftp." as an address of that kind, anything else as a local file,
// a relative path taken from `programDir` (with '\\' a separator in it on every system).
// Needs nothing but Qt Core, so tools that check a link map see the very address a click
// would open.
QUrl externalUrlFor(const QString &target, const QString &programDir);

} // namespace links
