#include "run.h"

#include "application.h"

#include "Unit1.h"

#include <QIcon>

namespace app {

int run(int &argc, char **argv, StartupObserver *observer)
{
    TApplication application(argc, argv);

    // Creating the window runs its whole creation sequence; it is shown once the loop runs.
    TForm1 Form1;
    // The window brings the artwork in; window lists, task bars and error boxes show the
    // program's own icon from then on.
    application.setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));
    application.routeCloseRequestsTo(&Form1);
    if (observer)
        observer->windowCreated(&Form1);
    Form1.showMaximized();
    return application.exec();
}

} // namespace app
