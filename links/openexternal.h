#pragma once

#include "targeturl.h"

#include <QString>

namespace links {

// Hands a target to the desktop to open: a web address in the default browser, a local
// document with the program registered for it. Returns at once; whether the desktop
// managed it is not looked at. A relative path is taken from the program's folder, never
// the working directory. No target ever passes through a command shell.
void OpenExternal(const QString &target);

} // namespace links
