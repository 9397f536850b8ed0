#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace app {

namespace {

constexpr int CloseSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t CloseSignalCount = std::size(CloseSignals);

// The handler's only work is a byte into this pipe. The byte stays there until an event loop
// with a window to close reads it, so a signal that comes while the program is still starting
// is not lost.
int signalPipe[2] = {-1, -1};
// What each close signal did before the program took it over.
struct sigaction previousActions[CloseSignalCount];
bool handlerInstalled[CloseSignalCount] = {};

extern "C" void onCloseSignal(int signo)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signo);
    // Only async-signal-safe work here: the byte wakes the event loop, which does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The address space the window takes, seen here at 740 MB (most of it the C library's
// reserves for each thread's allocations, which it does without where the space is short). In
// less than 450 MB Qt's painting workers could not all start, and the window hung.
constexpr unsigned long long WindowAddressSpace = 768ULL << 20;

} // namespace

// Some launchers and service managers start a program with its standard streams closed. The
// next files opened would then take their numbers: the signal pipe or the X connection as
// standard error, where Qt and the engine write their lines (a line into the signal pipe is a
// close request, one into the X connection breaks it). So each closed one is opened on the
// null device first of all, lowest number first, as opening takes the lowest free number.
void openStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Empty where the address space the program may take leaves room for its window.
std::string addressSpaceProblem()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < WindowAddressSpace)
        return "its address space is limited to " + std::to_string(limit.rlim_cur >> 20) +
               " MB (ulimit -v), and its window needs " + std::to_string(WindowAddressSpace >> 20) +
               " MB";
    return {};
}

void catchCloseSignals()
{
    if (signalPipe[0] == -1) {
        if (::pipe(signalPipe) != 0) {
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }
        // Not for the browser or any other program started from here; and a full pipe must
        // never block the handler, nor an empty one the loop that drains it.
        for (int fd : signalPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    struct sigaction action = {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    // The signal may land on any thread, the web engine's and Qt's own among them, and not all
    // of their code expects a call to fail with EINTR. The event loop needs no interrupted
    // call to notice the signal: the byte in the pipe wakes it. What this cannot do is free a
    // GUI thread stuck in a call that never returns; the program makes none (files it reads
    // are opened so that opening cannot block).
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (std::size_t i = 0; i < CloseSignalCount; ++i) {
        if (!handlerInstalled[i] &&
            ::sigaction(CloseSignals[i], nullptr, &previousActions[i]) == 0) {
            // Whoever started the program with a signal ignored (nohup for SIGHUP, a shell for
            // the SIGINT of a background job) asked for exactly that, and it stays so.
            const struct sigaction &before = previousActions[i];
            if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN)
                continue;
            handlerInstalled[i] = ::sigaction(CloseSignals[i], &action, nullptr) == 0;
        }
        if (handlerInstalled[i])
            sigaddset(&caught, CloseSignals[i]);
    }
    // A signal blocked in the mask the program inherited would never reach the handler. One
    // that came while it was blocked reaches it now, and closes the window once it is there.
    // Threads started from here on inherit the mask.
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

int closeRequestPipe()
{
    return signalPipe[0];
}

void releaseCloseSignals()
{
    for (std::size_t i = 0; i < CloseSignalCount; ++i) {
        if (handlerInstalled[i])
            ::sigaction(CloseSignals[i], &previousActions[i], nullptr);
        handlerInstalled[i] = false;
    }
}

} // namespace app
