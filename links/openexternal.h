#pragma once

#include <QString>
#include <QUrl>

namespace links {

// Hands a target to the desktop to open: a web address in the default browser, a local
// document with the program registered for it. Returns at once; whether the desktop
// managed it is not looked at. A relative path is taken from the program's folder, never
// the working directory. No target ever passes through a command shell.
void OpenExternal(const QString &target);

// How a target is handed over: web and other addresses as written, paths as local files.
QUrl externalUrlFor(const QString &target, const QString &programDir);

} // namespace links
