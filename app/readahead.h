#pragma once

// Reading a start's libraries ahead of the dynamic loader, for the launcher (launcher.cpp).
// On a cold start the loader waits for the disk at every library, one after another: it opens
// each in turn, and then every page its relocations touch is read at the moment it is first
// touched. A process of its own that reads the same files whole, several at once, has them in
// memory sooner, and the loader then finds them there. Which files those are is worked out when
// the program is built and shipped beside it: found at start, by reading the same headers the
// loader reads, they would come too late to help.
//
// Plain C++ without Qt: the launcher runs this before any Qt library is loaded. Linux only,
// as the launcher is.

#include <string>
#include <vector>

namespace app::readahead {

// The file names of the Qt platform plugins a start in this session loads, the likeliest first:
// as Qt chooses, QT_QPA_PLATFORM (a list of names, each with options after a colon), else
// Wayland in a Wayland session, falling back to X11.
std::vector<std::string> platformPlugins();

// The read-ahead list of a program module, made when the module is built: the libraries it
// loads, the plugins its window loads while it is built (icon engines, input contexts) with
// theirs, a section for each platform plugin with the libraries that only it needs, and the
// plugin folders whose every file Qt looks into. Qt's plugins are found in
// pluginsFromLibraries, a folder relative to that of the Qt Core library the module loads.
// The module itself is not in it. Which libraries those are, the dynamic loader itself says:
// the module and each plugin are opened, in processes of their own, and what they brought in
// is listed in the order it came.
std::string listText(const std::string &module, const std::string &pluginsFromLibraries);

// The files and folders of such a list, with the sections of these platform plugins; none
// where the file is missing or not such a list.
struct List
{
    std::vector<std::string> files;
    std::vector<std::string> folders;
};
List readList(const std::string &path, const std::vector<std::string> &platforms);

// The folders of the font configuration with its caches, where fontconfig looks for them:
// every start reads their small files one after another as its first text is laid out.
std::vector<std::string> fontconfigFolders();

// Reads the files into memory on a few threads, then the files in the folders (and their
// subfolders, a few levels down), and returns once all are read. A file, or a part of one,
// already in memory is not read again. Only regular files are opened, at most MaxFiles in all,
// none over MaxFileBytes, and none over 16 MB of those found in the folders.
void readFiles(const std::vector<std::string> &files, const std::vector<std::string> &folders = {});

// Whether the first page of each of the first few files is in memory: then the start is a
// warm one, the usual kind, whose files are all there, and nothing need be read. The list
// begins with the program's module and the libraries loaded first, which a cold start has
// not got.
bool inMemory(const std::vector<std::string> &files);

// Reads as readFiles does, in a process of its own, which it starts, and returns at once. The
// process holds none of the caller's files open (its standard streams among them), ends once
// the files are read, and is not the caller's child: nobody has to wait for it. The process is
// forked, so the caller should have no other thread (the launcher has none); of a caller
// that has, only the calling thread goes on in the child, which then uses nothing of the others.
void readInBackground(const std::vector<std::string> &files,
                      const std::vector<std::string> &folders);

constexpr std::size_t MaxFiles = 1000;
constexpr long long MaxFileBytes = 256LL * 1024 * 1024;

} // namespace app::readahead
