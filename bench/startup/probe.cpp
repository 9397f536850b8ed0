#include "probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

using namespace std::chrono_literals;

namespace startup {

namespace {

// The engine keeps working for a moment after the load is reported (its helper processes
// finish starting, the first composited frame is produced); memory is read after that.
constexpr auto SettleTime = 300ms;
// A start that has not shown its page by then is not going to: the run is reported as failed.
constexpr auto GiveUpTime = 90s;

qint64 nowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The process start as the kernel recorded it (field 22 of /proc/self/stat, clock ticks
// since boot on the boot-time clock), moved onto the monotonic clock.
qint64 kernelStartNs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return nowNs(CLOCK_MONOTONIC);
    const QByteArray line = stat.readAll();
    // The command name in field 2 may hold blanks and brackets; the fields after its last
    // closing bracket are plain numbers, starting with field 3.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int StartTimeField = 22 - 3;
    if (fields.size() <= StartTimeField)
        return nowNs(CLOCK_MONOTONIC);
    const qint64 ticks = fields.at(StartTimeField).toLongLong();
    const qint64 startBootNs = ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK);
    const qint64 sinceStartNs = nowNs(CLOCK_BOOTTIME) - startBootNs;
    return nowNs(CLOCK_MONOTONIC) - sinceStartNs;
}

qint64 originNs()
{
    static const qint64 origin = [] {
        if (const char *given = std::getenv("LUMORA_BENCH_T0_NS"); given && *given)
            return std::strtoll(given, nullptr, 10);
        std::fprintf(stderr, "startup probe: LUMORA_BENCH_T0_NS not set; timing from the "
                             "kernel's process start (10 ms granularity)\n");
        return kernelStartNs();
    }();
    return origin;
}

// PSS charges each shared page to its users in shares, so it sums across processes; but it
// moves when other programs on the machine map the same libraries. Private pages do not, and
// are reported beside it.
struct Memory
{
    qint64 pssKb = 0;
    qint64 privateKb = 0;
    int processes = 0;
};

void addMemoryOf(const QString &pid, Memory &memory)
{
    // Files under /proc report no size, so they are read whole rather than line by line.
    QFile rollup(u"/proc/" + pid + u"/smaps_rollup");
    if (!rollup.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = rollup.readAll().split('\n');
    auto kb = [](const QByteArray &line) {
        return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    };
    for (const QByteArray &line : lines) {
        if (line.startsWith("Pss:"))
            memory.pssKb += kb(line);
        else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            memory.privateKb += kb(line);
    }
    ++memory.processes;
}

// This process and every process descended from it: the engine's zygotes, renderers and
// utility processes are children or grandchildren of the program.
Memory memoryOfProcessTree()
{
    QHash<QString, QStringList> children;
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.front().isDigit())
            continue;
        QFile stat(u"/proc/" + pid + u"/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[QString::fromLatin1(fields.at(1))].append(pid);
    }
    Memory memory;
    QStringList pending{QString::number(getpid())};
    while (!pending.isEmpty()) {
        const QString pid = pending.takeLast();
        addMemoryOf(pid, memory);
        pending += children.value(pid);
    }
    return memory;
}

} // namespace

double msSinceStart()
{
    return double(nowNs(CLOCK_MONOTONIC) - originNs()) / 1e6;
}

Probe::Probe(QObject *parent) : QObject(parent)
{
    originNs();
    QTimer::singleShot(GiveUpTime, this, [this] { fail(QStringLiteral("timed out")); });
}

void Probe::watch(QWidget *window)
{
    m_window = window;
    // Application-wide, so that the window's native expose is seen as well as the widget's
    // update requests, and the paint events of every widget inside; removed after the frame.
    QCoreApplication::instance()->installEventFilter(this);
}

bool Probe::isWindowSync(QObject *watched, const QEvent *event) const
{
    if (!m_window)
        return false;
    const QWindow *handle = m_window->windowHandle();
    switch (event->type()) {
    case QEvent::Expose:
        return handle && watched == handle;
    case QEvent::UpdateRequest:
        return watched == m_window || (handle && watched == handle);
    default:
        return false;
    }
}

bool Probe::eventFilter(QObject *watched, QEvent *event)
{
    if (m_inSync) {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window)
            m_paintedInSync = true;
        return false;
    }
    if (m_firstFrameMs >= 0 || !isWindowSync(watched, event))
        return false;

    // The sync is delivered from here, through every filter and handler as it would have
    // been, so that its end (painted and flushed) can be timed.
    m_inSync = true;
    m_paintedInSync = false;
    QCoreApplication::sendEvent(watched, event);
    m_inSync = false;
    if (m_paintedInSync) {
        m_firstFrameMs = msSinceStart();
        QCoreApplication::instance()->removeEventFilter(this);
        reportWhenDone();
    }
    return true;
}

void Probe::pageLoaded(bool ok)
{
    if (!ok || m_loadedMs >= 0)
        return;
    m_loadedMs = msSinceStart();
    QTimer::singleShot(SettleTime, this, [this] {
        m_settled = true;
        reportWhenDone();
    });
}

void Probe::reportWhenDone()
{
    if (m_reported || m_firstFrameMs < 0 || !m_settled)
        return;
    m_reported = true;
    const Memory memory = memoryOfProcessTree();
    std::printf("{\"first_frame_ms\":%.1f,\"loaded_ms\":%.1f,\"pss_kb\":%lld,\"procs\":%d,"
                "\"private_kb\":%lld}\n",
                m_firstFrameMs, m_loadedMs, static_cast<long long>(memory.pssKb), memory.processes,
                static_cast<long long>(memory.privateKb));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

void Probe::fail(const QString &why)
{
    if (m_reported)
        return;
    m_reported = true;
    std::printf("{\"error\":\"%s\",\"first_frame_ms\":%.1f,\"loaded_ms\":%.1f}\n",
                why.toUtf8().constData(), m_firstFrameMs, m_loadedMs);
    std::fflush(stdout);
    // Also when asked before the event loop runs: exit() alone would be lost then.
    QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
}

} // namespace startup
