// The program file on Linux. It links the C++ runtime alone, so that it runs before any Qt
// library is loaded: it has the program's libraries read ahead by a process of its own (see
// readahead.h), then opens the module beside itself that holds the program, whose libraries
// the loader then finds in memory sooner than it would read them itself.
#include "launch.h"
#include "readahead.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The folder of the program file itself, links resolved, as Qt finds the program's folder.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || std::size_t(length) >= sizeof path)
        return {};
    const std::string file(path, std::size_t(length));
    return file.substr(0, file.rfind('/'));
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string folder = programFolder();
    const std::string module = folder + "/" LUMORA_PROGRAM_MODULE;
    // The module first, then its libraries in the order the loader loads them, then the small
    // files the start reads as its window is built. Without its list the program starts all
    // the same, only without most of the read-ahead.
    app::readahead::List list = app::readahead::readList(folder + "/" LUMORA_READAHEAD_LIST,
                                                         app::readahead::platformPlugins());
    list.files.insert(list.files.begin(), module);
    // A warm start starts no reader: whatever it would do is a cost there, if a small one.
    if (!app::readahead::inMemory(list.files)) {
        for (std::string &fonts : app::readahead::fontconfigFolders())
            list.folders.push_back(std::move(fonts));
        app::readahead::readInBackground(list.files, list.folders);
    }

    // Bound lazily, as the libraries of a program file are.
    void *program = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const auto entry =
        program ? reinterpret_cast<LumoraEntry>(::dlsym(program, LUMORA_ENTRY_NAME)) : nullptr;
    if (!entry) {
        const char *why = ::dlerror();
        std::fprintf(stderr, "%s: the program cannot start: %s\n",
                     argc > 0 && argv[0] ? argv[0] : "lumora", why ? why : module.c_str());
        return 127;
    }
    return entry(argc, argv);
}
