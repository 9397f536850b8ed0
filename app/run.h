#pragma once

class QWidget;

namespace app {

// Watches start-up from outside, for the benchmark programs: the shipped program passes
// none, and no option or setting of the program can install one.
class StartupObserver
{
public:
    virtual ~StartupObserver() = default;
    // The main window exists and its creation sequence has run; it is not shown yet.
    virtual void windowCreated(QWidget *mainWindow) = 0;
};

// The whole life of the program: application object, main window, event loop. Of the command
// line only the program's name is used.
int run(int &argc, char **argv, StartupObserver *observer = nullptr);

} // namespace app
