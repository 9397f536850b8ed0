#pragma once

#include <QStringList>

#include <functional>

namespace app {

// The folders whose files every start reads before the window's first frame, one small file
// after another: the font configuration with its caches (where the system uses fontconfig)
// and the plugin folders Qt looks through for the platform and the icon engine.
QStringList startupReadFolders();

// Asks the system, on threads of its own, to read the files in these folders (and their
// subfolders, a few levels down) into memory ahead of need. On a cold start each of those
// files is otherwise a wait for the disk in the middle of the start; asked for all at once,
// the disk reads them side by side while the program gets on with its libraries and window.
// Returns at once; done, if given, is called on one of those threads once every file has been
// asked for. Does nothing where the system has no such request (only Linux has one here).
void prefetchFolders(const QStringList &folders, std::function<void()> done = {});

} // namespace app
