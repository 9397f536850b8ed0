#include "process.h"

// Windows starts a GUI program without standard streams of its own and asks it to close through
// its windows and the session's end, which the application object handles, so there is nothing
// to make sure of before the window. Its address space is not limited from outside.
namespace app {

void openStandardStreams() {}

std::string addressSpaceProblem()
{
    return {};
}

void catchCloseSignals() {}

int closeRequestPipe()
{
    return -1;
}

void releaseCloseSignals() {}

} // namespace app
