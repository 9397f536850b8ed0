/*
 * Cuts the running program's path down to its folder and derives from that where shipped files and
 * modules lie. The folders are worked out as text, without checking that they exist. Native is
 * replaced by the build platform's own rule first, so a caller naming a style or layout gets the
 * same result on every platform.
 */
#include "appdir.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace app {

namespace {

DataLayout resolved(DataLayout layout)
{
    if (layout != DataLayout::Native)
        return layout;
#ifdef Q_OS_MACOS
    return DataLayout::AppBundle;
#else
    return DataLayout::BesideProgram;
#endif
}

bool isBundleCodeFolder(const QString &folder)
{
    return folder.endsWith(u".app/Contents/MacOS/"_s);
}

// In an application bundle the program lies in Contents/MacOS, and what it brings in the
// folder of that name beside it; elsewhere everything lies beside the program.
QString besideOrInBundle(const QString &programFolder, DataLayout layout, QStringView bundleFolder)
{
    // "/A/x.app/Contents/MacOS/" loses its last six characters and gains "Resources/". A program
    // outside a bundle keeps its own folder even under AppBundle.
    if (resolved(layout) == DataLayout::AppBundle && isBundleCodeFolder(programFolder))
        return programFolder.chopped(u"MacOS/"_s.size()) + bundleFolder + u'/';
    return programFolder;
}

} // namespace

QString folderOfProgram(const QString &programPath, PathStyle style)
{
    if (style == PathStyle::Native) {
#ifdef Q_OS_WIN
        style = PathStyle::Windows;
#else
        style = PathStyle::Posix;
#endif
    }
    // Stays -1 when no separator is found, so left(0) returns an empty string; "/usr/bin/p" cuts
    // at 8 and keeps "/usr/bin/".
    qsizetype cut = -1;
    for (qsizetype i = programPath.size() - 1; i >= 0; --i) {
        const QChar c = programPath.at(i);
        const bool separator =
            c == u'/' || (style == PathStyle::Windows && (c == u'\\' || c == u':'));
        if (separator) {
            cut = i;
            break;
        }
    }
    return programPath.left(cut + 1);
}

QString AppDir()
{
    return folderOfProgram(QCoreApplication::applicationFilePath());
}

QString dataFolderOf(const QString &programFolder, DataLayout layout)
{
    return besideOrInBundle(programFolder, layout, u"Resources");
}

QString dataDir()
{
    return dataFolderOf(AppDir());
}

QString moduleFolderOf(const QString &programFolder, DataLayout layout)
{
    return besideOrInBundle(programFolder, layout, u"PlugIns");
}

QString moduleDir()
{
    return moduleFolderOf(AppDir());
}

QString programDataFolderBeside(const QString &toolFolder, DataLayout layout)
{
    if (resolved(layout) == DataLayout::AppBundle && !isBundleCodeFolder(toolFolder))
        return toolFolder + u"lumora.app/Contents/Resources/"_s;
    return dataFolderOf(toolFolder, layout);
}

Qt::CaseSensitivity fileNameCase()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

bool isInsideFolder(const QString &path, const QString &folder, Qt::CaseSensitivity cs)
{
    // cleanPath drops a trailing separator, so the folder itself comes out shorter than `folder`
    // and does not count as inside. `folder` is compared as given: its final separator keeps
    // "/a/bc" out of "/a/b/".
    const QString clean = QDir::cleanPath(path);
    return clean.size() > folder.size() && clean.startsWith(folder, cs);
}

} // namespace app
