// Watches a program come up on an X screen from outside, as the person in front of it sees it:
// starts the program, reads the screen's pixels every few milliseconds, and prints one line of
// JSON with the times, in ms since the program was started, at which
//   mapped_ms      the window manager first listed a window of the program's,
//   first_seen_ms  that window first showed pixels of its own (1 % of it no longer showing
//                  what the screen showed there before the start),
//   page_seen_ms   the start page's first pixels were on screen: enough of them in the colour
//                  of the page's top bar, which the window's own chrome does not have.
//
//   lumora_watch [--page-colour RRGGBB] [--dump DIR] -- PROGRAM [ARGS...]
//
// The program's standard output is the watcher's, so a line the program prints itself comes
// first. It is given the start time in LUMORA_BENCH_T0_NS, so that the times it reports of
// itself are on the same clock. With --dump, the window as seen at each of the two moments is
// written to DIR as a PPM picture, to check what was recognised.
//
// Only every few rows of the window are read: the X server does nothing else while it copies
// pixels out, and the less it copies the less it holds up the program being watched, which
// draws through the same server. Every program is watched alike, so the delay that remains is
// the same for the program and the floor it is compared with.
#include <xcb/xcb.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The colour of the start page's top bar (--accent in data/style.css).
constexpr std::uint32_t DefaultPageColour = 0x1d6a54;
// How far each channel may be from it, for a display that does not give the exact value.
constexpr int ColourTolerance = 6;
// Of the rows read, this many pixels in the page's colour mean the page is on screen: a few
// rows of the bar, far more than the chrome's pictures could hold by chance.
constexpr std::size_t PagePixels = 600;
// The share of the window's pixels read that must differ from the screen before the start.
constexpr double SeenShare = 0.01;
// Every RowStep-th row of the screen is read.
constexpr int RowStep = 8;
// The pause between two looks, which leaves the X server to the program most of the time.
constexpr long PollPauseNs = 2'000'000;

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T *pointer)
{
    return Reply<T>(pointer, &std::free);
}

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
};

// Rows of the screen, every RowStep-th one, each as 0xRRGGBB values.
struct Rows
{
    Rect area;
    std::vector<std::uint32_t> pixels; // row after row, area.width each
    int firstRow() const { return (area.y + RowStep - 1) / RowStep * RowStep; }
    int rowCount() const
    {
        const int first = firstRow();
        return first >= area.y + area.height ? 0 : (area.y + area.height - 1 - first) / RowStep + 1;
    }
};

class Screen
{
public:
    bool open(std::string &why)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            why = "cannot connect to the X server (DISPLAY)";
            return false;
        }
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        m_root = screen->root;
        m_size = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
        int bitsPerPixel = 0;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == screen->root_depth)
                bitsPerPixel = it.data->bits_per_pixel;
        if (bitsPerPixel != 32 || screen->root_depth < 24) {
            why = "the screen must have 24 bits of colour in 32-bit pixels";
            return false;
        }
        m_swapBytes = (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) !=
                      (std::endian::native == std::endian::big);
        m_clientList = atom("_NET_CLIENT_LIST");
        m_wmPid = atom("_NET_WM_PID");
        return true;
    }

    ~Screen()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    Rect size() const { return m_size; }

    // The top-level window the window manager lists for the process, or 0.
    xcb_window_t clientOf(pid_t pid)
    {
        auto list = reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 4096),
            nullptr));
        if (!list)
            return 0;
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        std::vector<xcb_get_property_cookie_t> cookies;
        for (int i = 0; i < count; ++i)
            cookies.push_back(
                xcb_get_property(m_connection, 0, windows[i], m_wmPid, XCB_ATOM_CARDINAL, 0, 1));
        xcb_window_t found = 0;
        for (int i = 0; i < count; ++i) {
            auto owner = reply(xcb_get_property_reply(m_connection, cookies[i], nullptr));
            if (!found && owner && xcb_get_property_value_length(owner.get()) == 4 &&
                *static_cast<const std::uint32_t *>(xcb_get_property_value(owner.get())) ==
                    static_cast<std::uint32_t>(pid))
                found = windows[i];
        }
        return found;
    }

    // Where the window's inside is on the screen, cut to the screen; empty once it is gone.
    Rect placeOf(xcb_window_t window)
    {
        auto geometry = reply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        auto origin = reply(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        if (!geometry || !origin)
            return {};
        const int left = std::max<int>(origin->dst_x, 0);
        const int top = std::max<int>(origin->dst_y, 0);
        const int right = std::min<int>(origin->dst_x + geometry->width, m_size.width);
        const int bottom = std::min<int>(origin->dst_y + geometry->height, m_size.height);
        if (right <= left || bottom <= top)
            return {};
        return {left, top, right - left, bottom - top};
    }

    // What the screen shows in area, every RowStep-th row; the requests go out together, so
    // the server answers them one after the other with the program's requests in between.
    bool read(const Rect &area, Rows &rows, int step = RowStep)
    {
        rows.area = area;
        rows.pixels.assign(static_cast<std::size_t>(rows.rowCount()) * area.width, 0);
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int r = 0; r < rows.rowCount(); ++r)
            cookies.push_back(xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, area.x,
                                            rows.firstRow() + r * step, area.width, 1, ~0u));
        bool complete = true;
        for (int r = 0; r < rows.rowCount(); ++r) {
            auto image = reply(xcb_get_image_reply(m_connection, cookies[r], nullptr));
            if (!image ||
                xcb_get_image_data_length(image.get()) < static_cast<int>(area.width * 4)) {
                complete = false;
                continue;
            }
            const std::uint8_t *data = xcb_get_image_data(image.get());
            std::uint32_t *out = rows.pixels.data() + static_cast<std::size_t>(r) * area.width;
            for (int x = 0; x < area.width; ++x) {
                std::uint32_t value;
                std::memcpy(&value, data + 4 * x, 4);
                if (m_swapBytes)
                    value = __builtin_bswap32(value);
                out[x] = value & 0xffffff;
            }
        }
        return complete;
    }

    // The whole of area, every row, for --dump.
    bool dump(const Rect &area, const std::string &file)
    {
        std::FILE *out = std::fopen(file.c_str(), "wb");
        if (!out)
            return false;
        std::fprintf(out, "P6 %d %d 255\n", area.width, area.height);
        for (int y = area.y; y < area.y + area.height; ++y) {
            auto image =
                reply(xcb_get_image_reply(m_connection,
                                          xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                        m_root, area.x, y, area.width, 1, ~0u),
                                          nullptr));
            std::vector<unsigned char> rgb(static_cast<std::size_t>(area.width) * 3, 0);
            if (image && xcb_get_image_data_length(image.get()) >= area.width * 4) {
                const std::uint8_t *data = xcb_get_image_data(image.get());
                for (int x = 0; x < area.width; ++x) {
                    std::uint32_t value;
                    std::memcpy(&value, data + 4 * x, 4);
                    if (m_swapBytes)
                        value = __builtin_bswap32(value);
                    rgb[3 * x] = (value >> 16) & 0xff;
                    rgb[3 * x + 1] = (value >> 8) & 0xff;
                    rgb[3 * x + 2] = value & 0xff;
                }
            }
            std::fwrite(rgb.data(), 1, rgb.size(), out);
        }
        return std::fclose(out) == 0;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto answer = reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    Rect m_size;
    bool m_swapBytes = false;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_wmPid = XCB_ATOM_NONE;
};

bool near(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (d > ColourTolerance || d < -ColourTolerance)
            return false;
    }
    return true;
}

struct Look
{
    bool seen = false;
    bool page = false;
};

// The window against the screen as it was before the start, read at the same rows.
Look judge(const Rows &now, const Rows &before, std::uint32_t pageColour)
{
    std::size_t changed = 0, inPageColour = 0;
    const int offset = (now.firstRow() - before.firstRow()) / RowStep;
    for (int r = 0; r < now.rowCount(); ++r) {
        const std::uint32_t *row = now.pixels.data() + static_cast<std::size_t>(r) * now.area.width;
        const std::uint32_t *was = before.pixels.data() +
                                   static_cast<std::size_t>(r + offset) * before.area.width +
                                   now.area.x;
        for (int x = 0; x < now.area.width; ++x) {
            changed += row[x] != was[x];
            inPageColour += near(row[x], pageColour);
        }
    }
    const std::size_t total = now.pixels.size();
    return {total > 0 && double(changed) >= SeenShare * double(total), inPageColour >= PagePixels};
}

int usage()
{
    std::fprintf(stderr,
                 "usage: lumora_watch [--page-colour RRGGBB] [--dump DIR] -- PROGRAM [ARGS...]\n");
    return 2;
}

void report(double mapped, double seen, double page, double pollMs, const char *error)
{
    std::printf("{");
    if (error)
        std::printf("\"error\":\"%s\",", error);
    std::printf("\"mapped_ms\":%.1f,\"first_seen_ms\":%.1f,\"page_seen_ms\":%.1f,"
                "\"poll_ms\":%.1f}\n",
                mapped, seen, page, pollMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    std::uint32_t pageColour = DefaultPageColour;
    std::string dumpDir;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--page-colour") == 0 && i + 1 < argc)
            pageColour = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 16));
        else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dumpDir = argv[++i];
        else
            return usage();
    }
    if (i + 1 >= argc)
        return usage();
    char **command = argv + i + 1;

    Screen screen;
    if (std::string why; !screen.open(why)) {
        std::fprintf(stderr, "lumora_watch: %s\n", why.c_str());
        return 2;
    }
    Rows before;
    if (!screen.read(screen.size(), before)) {
        std::fprintf(stderr, "lumora_watch: cannot read the screen\n");
        return 2;
    }

    const long long t0 = nowNs();
    std::string t0Variable = "LUMORA_BENCH_T0_NS=" + std::to_string(t0);
    std::vector<char *> environment;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LUMORA_BENCH_T0_NS=", 19) != 0)
            environment.push_back(*e);
    environment.push_back(t0Variable.data());
    environment.push_back(nullptr);
    pid_t child = 0;
    if (const int failed =
            posix_spawnp(&child, command[0], nullptr, nullptr, command, environment.data())) {
        std::fprintf(stderr, "lumora_watch: cannot start %s: %s\n", command[0],
                     std::strerror(failed));
        return 2;
    }
    const auto sinceStart = [t0] { return double(nowNs() - t0) / 1e6; };

    double mapped = -1, seen = -1, page = -1;
    xcb_window_t window = 0;
    std::vector<double> gaps;
    double lastLook = 0;
    int status = 0;
    bool exited = false;
    Rows now;
    while (!exited) {
        exited = waitpid(child, &status, WNOHANG) == child;
        if (seen >= 0 && page >= 0)
            break;
        const double at = sinceStart();
        if (!window && (window = screen.clientOf(child)))
            mapped = at;
        if (window) {
            const Rect place = screen.placeOf(window);
            if (place.width > 0 && screen.read(place, now)) {
                const Look look = judge(now, before, pageColour);
                // The page is part of the window: seen with it, whichever test passed first.
                if (look.page && page < 0)
                    page = at;
                if ((look.seen || look.page) && seen < 0)
                    seen = at;
                if (!dumpDir.empty() && (seen == at || page == at))
                    screen.dump(place, dumpDir + (page == at ? "/page.ppm" : "/first.ppm"));
            }
            if (lastLook > 0)
                gaps.push_back(at - lastLook);
            lastLook = at;
        }
        const timespec pause{0, PollPauseNs};
        nanosleep(&pause, nullptr);
    }
    if (!exited && waitpid(child, &status, 0) != child)
        status = 0;
    double pollMs = 0;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        pollMs = gaps[gaps.size() / 2];
    }
    const char *error = window == 0 ? "no window of the program was listed"
                        : seen < 0  ? "the window showed nothing"
                        : page < 0  ? "the start page was not seen"
                                    : nullptr;
    report(mapped, seen, page, pollMs, error);
    if (WIFEXITED(status))
        return error ? 1 : WEXITSTATUS(status);
    return 1;
}
