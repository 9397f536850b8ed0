#pragma once

#include <QString>

namespace app {

// How a program path is cut: Windows counts '\\', '/' and a drive colon as separators,
// POSIX only '/'.
enum class PathStyle { Native, Windows, Posix };

// The folder part of a program path, keeping its last separator ("C:\\Study\\p.exe" gives
// "C:\\Study\\"). Empty when the path names no folder at all.
QString folderOfProgram(const QString &programPath, PathStyle style = PathStyle::Native);

// The folder of the running program file, ending with one separator. Everything the
// program reads is named relative to it, never to the working directory, so a start from
// a shortcut or another folder finds the same files. Asked afresh on every call.
QString AppDir();

} // namespace app
