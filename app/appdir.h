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

// Where the files shipped with a program (data/ and kc.dll) sit: beside the program file, or
// in a macOS app bundle in its Contents/Resources. A bundle's Contents/MacOS is its folder for
// code: signing seals what lies there as code, and a publisher's edited kc.dll would break
// the seal.
enum class DataLayout { Native, BesideProgram, AppBundle };

// The folder of the shipped files for a program in programFolder (which ends with a
// separator): that folder, or for a program in a bundle's Contents/MacOS/ the bundle's
// Contents/Resources/.
QString dataFolderOf(const QString &programFolder, DataLayout layout = DataLayout::Native);

// The folder of the running program's shipped files, ending with one separator: AppDir() on
// Windows and Linux. Asked afresh on every call.
QString dataDir();

// The folder of the program's own modules (the page view) for a program in programFolder
// (which ends with a separator): that folder, or for a program in a bundle's Contents/MacOS/
// the bundle's Contents/PlugIns/, where a bundle keeps loadable code besides its program.
QString moduleFolderOf(const QString &programFolder, DataLayout layout = DataLayout::Native);

// The folder of the running program's modules, ending with one separator: AppDir() on
// Windows and Linux. Asked afresh on every call.
QString moduleDir();

// The folder of the program's shipped files for a tool in toolFolder that sits beside the
// program (lumora-linkmap in the build's bin/): on macOS the program there is the bundle
// lumora.app, unless the tool is inside a bundle itself.
QString programDataFolderBeside(const QString &toolFolder, DataLayout layout = DataLayout::Native);

// Whether the file system tells file names apart by the case of their letters: not on
// Windows, nor on macOS, whose volumes ignore case unless made otherwise; on others it does.
Qt::CaseSensitivity fileNameCase();

// Whether `path` lies inside `folder` (which ends with a separator), once ".." and "."
// are resolved, with names compared as the file system compares them.
bool isInsideFolder(const QString &path, const QString &folder,
                    Qt::CaseSensitivity cs = fileNameCase());

} // namespace app
