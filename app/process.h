#pragma once

#include <string>

namespace app {

// The first steps of main, the same on every system and in the same order, before anything
// opens a file or starts a thread: the standard streams made sure of, the close signals caught,
// and the program ended with a message on standard error (and status 1) where the system lets
// it start too few threads for its window, or gives it too little address space for them,
// where the window would hang. Returns false then, and main returns the status it is given.
bool prepareProcess(int &status);

// The steps of prepareProcess that differ from system to system (process_posix.cpp,
// process_win.cpp): each closed standard stream opened on the null device, and, where the
// address space the system allows is too small for the window, what to tell the user (empty
// where it is not).
void openStandardStreams();
std::string addressSpaceProblem();

// Catches SIGTERM, SIGHUP and SIGINT from here on (on Unix; elsewhere it does nothing), except
// those the program was started with ignored, and unblocks those it catches, which a parent
// may have blocked for its own reasons. A signal caught before the event loop runs is kept in
// a pipe (see closeRequestPipe) and closes the main window once the loop runs. prepareProcess
// calls it; the application object calls it too, for programs that start the shell some other
// way.
void catchCloseSignals();

// The end of the pipe the close signals write a byte into, to be read by the event loop; -1
// before catchCloseSignals and where there is none.
int closeRequestPipe();

// Gives each close signal the effect it had before the program took it over: once the event
// loop is over, nobody reads the pipe any more.
void releaseCloseSignals();

} // namespace app
