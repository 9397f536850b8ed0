#include "readahead.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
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
// Beyond any library's: a file that claims more is not one.
constexpr std::size_t MaxProgramHeaders = 256;
constexpr std::size_t MaxDynamicEntries = 4096;
constexpr std::size_t MaxName = 4096;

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
    while (at < info.st_size && takeBudget(budget, ReadBytes)) {
        const ssize_t got = ::pread(fd, buffer.data(), ReadBytes, at);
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

bool isRegularFile(const std::string &path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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
        // An empty entry is the working folder to the loader; a start never looks there.
        if (end > at)
            parts.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// $ORIGIN, as the loader has it: the folder of the object that names the path.
std::string expandOrigin(std::string path, const std::string &origin)
{
    for (const char *token : {"${ORIGIN}", "$ORIGIN"}) {
        for (std::size_t at; (at = path.find(token)) != std::string::npos;)
            path.replace(at, std::strlen(token), origin);
    }
    return path;
}

// What one ELF object's dynamic section says: the libraries it needs, and where to look.
struct Dynamic
{
    std::vector<std::string> needed;
    std::string rpath;
    std::string runpath;
};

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

// A string of the dynamic string table, cut at MaxName.
std::string stringAt(int fd, off_t table, std::uint64_t tableSize, std::uint64_t offset)
{
    if (offset >= tableSize)
        return {};
    std::string text(std::min<std::uint64_t>(MaxName, tableSize - offset), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), table + off_t(offset));
    text.resize(got > 0 ? std::size_t(got) : 0);
    const std::size_t end = text.find('\0');
    if (end == std::string::npos)
        return {};
    text.resize(end);
    return text;
}

// Objects of this program's own class and byte order only: no other can be loaded into it.
constexpr unsigned char OwnClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char OwnByteOrder =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

bool readDynamic(const std::string &path, Dynamic &dynamic)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    ElfW(Ehdr) header;
    if (!readAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != OwnClass ||
        header.e_ident[EI_DATA] != OwnByteOrder || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum > MaxProgramHeaders)
        return false;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), off_t(header.e_phoff)))
        return false;

    const auto dynamicSegment = std::find_if(segments.begin(), segments.end(),
                                             [](const auto &s) { return s.p_type == PT_DYNAMIC; });
    if (dynamicSegment == segments.end())
        return true; // linked statically: it needs nothing
    const std::size_t count =
        std::min<std::size_t>(dynamicSegment->p_filesz / sizeof(ElfW(Dyn)), MaxDynamicEntries);
    std::vector<ElfW(Dyn)> entries(count);
    if (!readAt(fd, entries.data(), count * sizeof(ElfW(Dyn)), off_t(dynamicSegment->p_offset)))
        return false;

    std::uint64_t tableAddress = 0, tableSize = 0;
    std::vector<std::uint64_t> neededAt;
    std::int64_t rpathAt = -1, runpathAt = -1;
    for (const ElfW(Dyn) & entry : entries) {
        if (entry.d_tag == DT_NULL)
            break;
        switch (entry.d_tag) {
        case DT_NEEDED:
            neededAt.push_back(entry.d_un.d_val);
            break;
        case DT_STRTAB:
            tableAddress = entry.d_un.d_ptr;
            break;
        case DT_STRSZ:
            tableSize = entry.d_un.d_val;
            break;
        case DT_RPATH:
            rpathAt = std::int64_t(entry.d_un.d_val);
            break;
        case DT_RUNPATH:
            runpathAt = std::int64_t(entry.d_un.d_val);
            break;
        default:
            break;
        }
    }
    // The string table is given by its address once loaded; the file offset is that of the
    // loadable segment that holds it.
    off_t table = -1;
    for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_type == PT_LOAD && tableAddress >= segment.p_vaddr &&
            tableAddress < segment.p_vaddr + segment.p_filesz)
            table = off_t(tableAddress - segment.p_vaddr + segment.p_offset);
    }
    if (table < 0)
        return false;
    for (std::uint64_t at : neededAt) {
        std::string name = stringAt(fd, table, tableSize, at);
        if (!name.empty())
            dynamic.needed.push_back(std::move(name));
    }
    if (rpathAt >= 0)
        dynamic.rpath = stringAt(fd, table, tableSize, std::uint64_t(rpathAt));
    if (runpathAt >= 0)
        dynamic.runpath = stringAt(fd, table, tableSize, std::uint64_t(runpathAt));
    return true;
}

void walk(const std::vector<std::string> &files, const std::vector<std::string> &libraryFolders,
          const std::function<void(const std::string &)> &found)
{
    const std::vector<std::string> environment =
        splitPath(std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "");
    std::set<std::string> names, paths;
    std::vector<std::string> queue;
    for (const std::string &file : files) {
        if (isRegularFile(file) && paths.insert(file).second)
            queue.push_back(file);
    }
    for (std::size_t next = 0; next < queue.size() && queue.size() <= MaxFiles; ++next) {
        const std::string object = queue[next];
        found(object);
        Dynamic dynamic;
        if (!readDynamic(object, dynamic))
            continue;
        const std::string origin = folderOf(object);
        std::vector<std::string> folders;
        const auto add = [&](const std::string &list) {
            for (const std::string &folder : splitPath(list))
                folders.push_back(expandOrigin(folder, origin));
        };
        // The loader's order: RPATH only where there is no RUNPATH, the environment, RUNPATH,
        // then the system's folders.
        if (dynamic.runpath.empty())
            add(dynamic.rpath);
        folders.insert(folders.end(), environment.begin(), environment.end());
        add(dynamic.runpath);
        folders.insert(folders.end(), libraryFolders.begin(), libraryFolders.end());

        for (const std::string &name : dynamic.needed) {
            // The loader loads a library once per name, whoever needs it.
            if (!names.insert(name).second)
                continue;
            std::string path;
            if (name.find('/') != std::string::npos) {
                path = expandOrigin(name, origin);
            } else {
                for (const std::string &folder : folders) {
                    if (isRegularFile(folder + '/' + name)) {
                        path = folder + '/' + name;
                        break;
                    }
                }
            }
            if (!path.empty() && isRegularFile(path) && paths.insert(path).second)
                queue.push_back(path);
        }
    }
}

int collectFolders(struct dl_phdr_info *info, size_t, void *data)
{
    if (info->dlpi_name && info->dlpi_name[0] == '/')
        static_cast<std::vector<std::string> *>(data)->push_back(folderOf(info->dlpi_name));
    return 0;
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

std::vector<std::string> loadedWith(const std::vector<std::string> &files,
                                    const std::vector<std::string> &libraryFolders)
{
    std::vector<std::string> found;
    walk(files, libraryFolders, [&found](const std::string &file) { found.push_back(file); });
    return found;
}

std::vector<std::string> systemLibraryFolders()
{
    std::vector<std::string> loaded;
    ::dl_iterate_phdr(collectFolders, &loaded);
    for (const char *usual : {"/lib64", "/usr/lib64", "/lib", "/usr/lib"})
        loaded.emplace_back(usual);
    std::vector<std::string> folders;
    for (const std::string &folder : loaded) {
        for (const std::string &candidate :
             {folder, folder.starts_with("/usr/") ? folder : "/usr" + folder}) {
            if (std::find(folders.begin(), folders.end(), candidate) == folders.end())
                folders.push_back(candidate);
        }
    }
    return folders;
}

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
    const std::vector<std::string> folders = systemLibraryFolders();
    std::vector<std::string> always = loadedWith({module}, folders);
    if (!always.empty())
        always.erase(always.begin()); // the module itself, which the launcher knows
    std::set<std::string> listed(always.begin(), always.end());
    std::string text = std::string(ListHeader) + '\n';
    const auto add = [&text](const std::string &file) {
        if (file.find('\n') == std::string::npos)
            text += file + '\n';
    };
    for (const std::string &file : always)
        add(file);
    const auto qtCore = std::find_if(always.begin(), always.end(), [](const std::string &file) {
        return file.substr(file.rfind('/') + 1).starts_with("libQt6Core.so");
    });
    if (qtCore == always.end())
        return text;
    const std::string plugins = folderOf(*qtCore) + '/' + pluginsFromLibraries;
    // Qt reads the metadata of every plugin in the folders it looks through as the window is
    // built: those folders are read whole, small as they are.
    for (const char *kind : {"platforms", "iconengines", "platformthemes", "platforminputcontexts"})
        add(plugins + '/' + kind + '/');
    for (const char *kind : {"iconengines", "platforminputcontexts"}) {
        for (const std::string &file : loadedWith(filesIn(plugins + '/' + kind), folders)) {
            if (listed.insert(file).second)
                add(file);
        }
    }
    // A section for each platform plugin, since a start loads one of them: the plugin, and
    // those of its libraries that the rest of the list does not have.
    for (const std::string &plugin : filesIn(plugins + "/platforms")) {
        text += '[' + plugin.substr(plugin.rfind('/') + 1) + "]\n";
        for (const std::string &file : loadedWith({plugin}, folders)) {
            if (!listed.contains(file))
                add(file);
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
        const int fd = ::open(files[k].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info = {};
        char page[ProbeBytes];
        struct iovec probe = {page, sizeof page};
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
        const bool missing = regular && ::preadv2(fd, &probe, 1, 0, RWF_NOWAIT) <= 0;
        ::close(fd);
        if (missing)
            return false;
        looked += regular;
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
    ::close_range(3, ~0U, 0);
    // Named so that a process list tells it from the program (at most 15 characters).
    ::prctl(PR_SET_NAME, "lumora-reader");
    readFiles(files, folders);
    ::_exit(0);
}

} // namespace app::readahead
