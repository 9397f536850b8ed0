#include "process.h"

#include <cstdio>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace app {

namespace {

// The threads the window runs with besides its own: Qt's painting workers, the artwork's
// and the font database's worker, seen here as 8 at most, and the one that loads the page
// view's module while the first frame is drawn.
constexpr int WindowThreads = 9;

// Whether the system lets the program have that many threads at once: a limit of the user's
// processes that is nearly used up, or an address space too small for their stacks, does not.
// Qt's painting workers wait without end for a thread that never starts, and the window would
// hang on its first frame. The threads are started and ended again at once.
bool canStartThreads(std::string &why)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::thread> threads;
    threads.reserve(WindowThreads);
    try {
        for (int i = 0; i < WindowThreads; ++i)
            threads.emplace_back([released] { released.wait(); });
    } catch (const std::system_error &e) {
        why = e.code().message();
    }
    release.set_value();
    for (std::thread &thread : threads)
        thread.join();
    return why.empty();
}

} // namespace

bool prepareProcess(int &status)
{
    openStandardStreams();
    catchCloseSignals();
    std::string problem = addressSpaceProblem();
    if (std::string why; problem.empty() && !canStartThreads(why))
        problem = "the system lets it start too few threads (" + why +
                  "); the limit of processes (ulimit -u) or of memory (ulimit -v) is too low";
    if (problem.empty())
        return true;
    std::fprintf(stderr, "lumora: cannot start: %s\n", problem.c_str());
    status = 1;
    return false;
}

} // namespace app
