#include "run.h"

#include "application.h"

#include "Unit1.h"

#include <QIcon>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

using namespace std::chrono_literals;

namespace app {

namespace {

// Once the event loop is over, the window has closed and its close path has run: nothing is
// left that the user waits for. Tearing down is normally a matter of milliseconds, but a
// host-name lookup that the system's resolver keeps retrying (the counter's, when no name
// server answers) holds it up for as long as the resolver's time-outs last, because Qt waits
// for its lookup threads when the application object goes, and no lookup can be called off.
// The process ends at the latest this long after the loop, whatever is still under way.
constexpr auto TeardownLimit = 1500ms;

void endProcessAfter(std::chrono::milliseconds limit, int exitCode)
{
    // Where no thread can be started, the teardown takes the time it takes.
    try {
        std::thread([limit, exitCode] {
            std::this_thread::sleep_for(limit);
            std::_Exit(exitCode);
        }).detach();
    } catch (const std::system_error &) {
    }
}

} // namespace

int run(int &argc, char **argv, StartupObserver *observer)
{
    // Nothing on the command line is for the program. Qt would read its own options from it
    // (-reverse, -style, -stylesheet FILE, -platform ...), which change the window or read
    // files from anywhere, so the application object gets the program's name alone. The
    // platform still comes from the environment, where the desktop session sets it.
    static char fallbackName[] = "lumora";
    int programArgc = 1;
    char *programArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    TApplication application(programArgc, programArgv);

    // Creating the window runs its whole creation sequence; it is shown once the loop runs.
    TForm1 Form1;
    // The window brings the artwork in; window lists, task bars and error boxes show the
    // program's own icon from then on.
    application.setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));
    application.routeCloseRequestsTo(&Form1);
    if (observer)
        observer->windowCreated(&Form1);
    Form1.showMaximized();
    const int exitCode = application.exec();
    endProcessAfter(TeardownLimit, exitCode);
    return exitCode;
}

} // namespace app
