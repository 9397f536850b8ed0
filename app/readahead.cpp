#include "readahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace app::readahead {

namespace {

// Reads in flight at once: one reader waits for each file in turn, and a few side by side keep
// the disk busy. More gained nothing measurable.
constexpr std::size_t Readers = 4;
constexpr std::uint64_t MaxTotalBytes = 512ULL * 1024 * 1024;
// Where a file is looked at to see whether it is in memory, and how much a read asks for.
constexpr off_t StepBytes = 256 * 1024;
constexpr std::size_t ReadBytes = 1024 * 1024;
constexpr std::size_t ProbeBytes = 4096;
// How many of a list's first files tell a warm start from a cold one.
constexpr std::size_t WarmCheckFiles = 8;

// What the readers take their files from, as they are found.
class Queue
{
public:
    void push(std::string file)
    {
        {
            std::lock_guard lock(m_mutex);
            m_files.push_back(std::move(file));
        }
        m_changed.notify_one();
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }

    bool take(std::string &file)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_next < m_files.size() || m_closed; });
        if (m_next == m_files.size())
            return false;
        file = m_files[m_next++];
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_files;
    std::size_t m_next = 0;
    bool m_closed = false;
};

bool takeBudget(std::atomic<std::uint64_t> &budget, std::uint64_t bytes)
{
    std::uint64_t left = budget.load();
    do {
        if (left < bytes)
            return false;
    } while (!budget.compare_exchange_weak(left, left - bytes));
    return true;
}

// Reads the file's parts that are not in memory. The file is looked at first with reads of a
// page here and there that only succeed from memory; from the first page found missing on, it
// is read straight through, as the kernel reads ahead fastest for a reader that goes from start
// to end. A warm start copies a page in every step and no more.
void readMissing(const std::string &path, std::vector<char> &buffer,
                 std::atomic<std::uint64_t> &budget)
{
    // Checked before opening: nothing but a regular file is ever opened, so no device or FIFO
    // can block a reader or act on being opened.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > MaxFileBytes)
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    off_t at = 0;
    for (; at < info.st_size; at += StepBytes) {
        struct iovec probe = {buffer.data(), ProbeBytes};
        if (::preadv2(fd, &probe, 1, at, RWF_NOWAIT) <= 0)
            break;
    }
    while (at < info.st_size) {
        const std::size_t want = std::min<std::size_t>(ReadBytes, std::size_t(info.st_size - at));
        if (!takeBudget(budget, want))
            break;
        const ssize_t got = ::pread(fd, buffer.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        at += got;
    }
    ::close(fd);
}

void runReaders(Queue &queue)
{
    std::atomic<std::uint64_t> budget = MaxTotalBytes;
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < Readers; ++i) {
        readers.emplace_back([&queue, &budget] {
            std::vector<char> buffer(ReadBytes);
            for (std::string file; queue.take(file);)
                readMissing(file, buffer, budget);
        });
    }
    for (std::thread &reader : readers)
        reader.join();
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> splitPath(const std::string &list)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find_first_of(":;", at);
        if (end == std::string::npos)
            end = list.size();
        // An empty entry would be the working folder, where a start never looks.
        if (end > at)
            parts.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

int collectLoaded(struct dl_phdr_info *info, size_t, void *data)
{
    // The program itself has no name here, nor has the kernel's vDSO a path.
    if (info->dlpi_name && info->dlpi_name[0] == '/')
        static_cast<std::vector<std::string> *>(data)->emplace_back(info->dlpi_name);
    return 0;
}

std::vector<std::string> loadedObjects()
{
    std::vector<std::string> loaded;
    ::dl_iterate_phdr(collectLoaded, &loaded);
    return loaded;
}

// What opening these files brings in, as the dynamic loader itself resolves it (its search
// path, its cache, RPATH and RUNPATH, LD_LIBRARY_PATH): the files and the libraries they
// need, in the order the loader loaded them. They are opened in a process of their own, so
// that nothing stays loaded from one question to the next. A file that cannot be opened
// brings nothing.
std::vector<std::string> loadedWith(const std::vector<std::string> &files)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::vector<std::string> before = loadedObjects();
        for (const std::string &file : files)
            ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
        std::string text;
        for (const std::string &object : loadedObjects()) {
            if (std::find(before.begin(), before.end(), object) == before.end())
                text += object + '\n';
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t put = ::write(channel[1], text.data() + done, text.size() - done);
            if (put <= 0 && errno != EINTR)
                ::_exit(1);
            done += put > 0 ? std::size_t(put) : 0;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t got; child > 0 && ((got = ::read(channel[0], chunk, sizeof chunk)) > 0 ||
                                    (got < 0 && errno == EINTR));)
        text.append(chunk, got > 0 ? std::size_t(got) : 0);
    ::close(channel[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> loaded;
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return loaded;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        loaded.push_back(text.substr(at, end - at));
    return loaded;
}

bool readAt(int fd, void *into, std::size_t size, off_t at)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, static_cast<char *>(into) + done, size - done, at + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

// A folder's files, as deep as a start's reads go there: fontconfig's own folders are a few
// levels deep, and its conf.d holds links to the files it reads. What a start reads there is
// small files; a folder named in the environment that holds far more, or far larger ones, is
// not read beyond MaxFiles in all, none over MaxFolderFileBytes.
constexpr int MaxFolderDepth = 3;
constexpr std::uintmax_t MaxFolderFileBytes = 16 * 1024 * 1024;

void collect(const std::filesystem::path &folder, int depth, std::vector<std::string> &files)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::directory_iterator() && files.size() < MaxFiles;
         entries.increment(error)) {
        // Links followed: a loop ends at the depth limit.
        const fs::path &path = entries->path();
        if (entries->is_regular_file(error)) {
            if (entries->file_size(error) <= MaxFolderFileBytes && !error)
                files.push_back(path.string());
        } else if (depth < MaxFolderDepth && entries->is_directory(error)) {
            collect(path, depth + 1, files);
        }
        error.clear();
    }
}

constexpr char ListHeader[] = "lumora read-ahead 1";
// The largest list read: a few hundred paths.
constexpr std::size_t MaxListBytes = 256 * 1024;

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> files;
    // Sorted, as Qt goes through a plugin folder.
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".so"))
                files.push_back(folder + '/' + name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// The platform plugins a session will use: as Qt chooses, QT_QPA_PLATFORM first (a list, each
// entry with options after a colon), else Wayland in a Wayland session, falling back to X11.
std::vector<std::string> platformPlugins()
{
    std::vector<std::string> names;
    const char *chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen) {
        std::string list = chosen;
        std::size_t at = 0;
        while (at <= list.size()) {
            std::size_t end = list.find(';', at);
            if (end == std::string::npos)
                end = list.size();
            const std::string entry = list.substr(at, end - at);
            names.push_back(entry.substr(0, entry.find(':')));
            at = end + 1;
        }
    } else {
        const char *session = std::getenv("XDG_SESSION_TYPE");
        if (session && std::strcmp(session, "wayland") == 0)
            names.push_back("wayland");
        names.push_back("xcb");
    }
    std::vector<std::string> files;
    for (const std::string &name : names) {
        if (name.empty() || name.find('/') != std::string::npos)
            continue;
        if (name == "wayland") {
            files.push_back("libqwayland-egl.so");
            files.push_back("libqwayland-generic.so");
        } else {
            files.push_back("libq" + name + ".so");
        }
    }
    return files;
}

std::string listText(const std::string &module, const std::string &pluginsFromLibraries)
{
    std::string text = std::string(ListHeader) + '\n';
    std::vector<std::string> listed = {module};
    const auto add = [&](const std::vector<std::string> &files) {
        for (const std::string &file : files) {
            if (file.find('\n') == std::string::npos &&
                std::find(listed.begin(), listed.end(), file) == listed.end()) {
                listed.push_back(file);
                text += file + '\n';
            }
        }
    };
    // The module itself is left out: the launcher knows it.
    add(loadedWith({module}));
    const auto qtCore = std::find_if(listed.begin(), listed.end(), [](const std::string &file) {
        return file.substr(file.rfind('/') + 1).starts_with("libQt6Core.so");
    });
    if (qtCore == listed.end())
        return text;
    const std::string plugins = folderOf(*qtCore) + '/' + pluginsFromLibraries;
    // Qt reads the metadata of every plugin in the folders it looks through as the window is
    // built: those folders are read whole, small as they are.
    for (const char *kind : {"platforms", "iconengines", "platformthemes", "platforminputcontexts"})
        text += plugins + '/' + kind + "/\n";
    std::vector<std::string> withPlugins = {module};
    for (const char *kind : {"iconengines", "platforminputcontexts"}) {
        for (std::string &file : filesIn(plugins + '/' + kind))
            withPlugins.push_back(std::move(file));
    }
    add(loadedWith(withPlugins));
    // A section for each platform plugin, since a start loads one of them: the plugin, and
    // those of its libraries that the rest of the list does not have.
    const std::vector<std::string> always = listed;
    for (const std::string &plugin : filesIn(plugins + "/platforms")) {
        text += '[' + plugin.substr(plugin.rfind('/') + 1) + "]\n";
        for (const std::string &file : loadedWith({module, plugin})) {
            if (file.find('\n') == std::string::npos &&
                std::find(always.begin(), always.end(), file) == always.end())
                text += file + '\n';
        }
    }
    return text;
}

List readList(const std::string &path, const std::vector<std::string> &platforms)
{
    List list;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return list;
    struct stat info = {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        std::size_t(info.st_size) <= MaxListBytes) {
        text.resize(std::size_t(info.st_size));
        if (!readAt(fd, text.data(), text.size(), 0))
            text.clear();
    }
    ::close(fd);
    std::size_t at = text.find('\n');
    if (at == std::string::npos || text.compare(0, at, ListHeader) != 0)
        return list;
    bool taken = true;
    while (++at < text.size() && list.files.size() + list.folders.size() < MaxFiles) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            const std::string section = line.substr(1, line.size() - 2);
            taken = std::find(platforms.begin(), platforms.end(), section) != platforms.end();
        } else if (taken && line.size() > 1 && line.starts_with('/')) {
            if (line.ends_with('/'))
                list.folders.push_back(line.substr(0, line.size() - 1));
            else
                list.files.push_back(line);
        }
    }
    return list;
}

std::vector<std::string> fontconfigFolders()
{
    std::vector<std::string> folders;
    // fontconfig's own defaults; a configuration named in the environment replaces them.
    const char *configPath = std::getenv("FONTCONFIG_PATH");
    const char *configFile = std::getenv("FONTCONFIG_FILE");
    if (configPath && *configPath) {
        for (const std::string &folder : splitPath(configPath))
            folders.push_back(folder);
    } else if (configFile && configFile[0] == '/') {
        folders.push_back(folderOf(configFile));
    } else {
        folders.emplace_back("/etc/fonts");
    }
    folders.emplace_back("/var/cache/fontconfig");
    if (const char *cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        folders.push_back(std::string(cache) + "/fontconfig");
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        folders.push_back(std::string(home) + "/.cache/fontconfig");
    return folders;
}

void readFiles(const std::vector<std::string> &files, const std::vector<std::string> &folders)
{
    Queue queue;
    std::size_t count = 0;
    for (; count < files.size() && count < MaxFiles; ++count)
        queue.push(files[count]);
    // The folders' files after the listed ones, as they are found: the readers start on the
    // listed files meanwhile.
    std::thread finder([&] {
        std::vector<std::string> found;
        for (const std::string &folder : folders)
            collect(folder, 0, found);
        for (std::size_t i = 0; i < found.size() && count < MaxFiles; ++i, ++count)
            queue.push(found[i]);
        queue.close();
    });
    runReaders(queue);
    finder.join();
}

bool inMemory(const std::vector<std::string> &files)
{
    std::size_t looked = 0;
    for (std::size_t k = 0; k < files.size() && looked < WarmCheckFiles; ++k) {
        struct stat info = {};
        if (::stat(files[k].c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
            continue;
        const int fd = ::open(files[k].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue;
        ++looked;
        char page[ProbeBytes];
        struct iovec probe = {page, sizeof page};
        bool there = ::preadv2(fd, &probe, 1, 0, RWF_NOWAIT) > 0;
        if (!there && errno != EAGAIN) {
            // A kernel or file system without such reads: the page table tells instead. Here,
            // in the launcher before it loads anything, mapping costs nothing.
            void *map = ::mmap(nullptr, ProbeBytes, PROT_READ, MAP_SHARED, fd, 0);
            unsigned char resident = 0;
            there =
                map != MAP_FAILED && ::mincore(map, ProbeBytes, &resident) == 0 && (resident & 1);
            if (map != MAP_FAILED)
                ::munmap(map, ProbeBytes);
        }
        ::close(fd);
        if (!there)
            return false;
    }
    return true;
}

void readInBackground(const std::vector<std::string> &files,
                      const std::vector<std::string> &folders)
{
    // Its own process, not a thread: the caller goes on to load the libraries, and the loader
    // changes the process's mappings all the while, which would hold up every thread of the
    // same process that starts, allocates or maps anything meanwhile. Two forks, so that the
    // reader is nobody's child: the one in between ends at once, and the caller waits for that
    // alone.
    const pid_t between = ::fork();
    if (between < 0)
        return;
    if (between > 0) {
        while (::waitpid(between, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    if (::fork() != 0)
        ::_exit(0);
    // Whoever reads the caller's output or waits for its files to close must not wait for this.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int stream = 0; stream < 3; ++stream) {
        if (null < 0 || ::dup2(null, stream) < 0)
            ::close(stream);
    }
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3, last = int(std::min(::sysconf(_SC_OPEN_MAX), 65536L)); fd < last; ++fd)
            ::close(fd);
    }
    // Nor keep the caller's folder, or the file system it is on, busy; nor leave a core file
    // behind should it fail: the program writes nothing.
    if (::chdir("/") != 0) {
    }
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Named so that a process list tells it from the program (at most 15 characters).
    ::prctl(PR_SET_NAME, "lumora-reader");
    try {
        readFiles(files, folders);
    } catch (...) {
        // Out of threads or memory: whatever is read is read.
    }
    ::_exit(0);
}

} // namespace app::readahead
