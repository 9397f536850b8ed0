#include "application.h"

#include "Unit1.h"

int main(int argc, char *argv[])
{
    app::TApplication application(argc, argv);

    // Creating the window runs its whole creation sequence; it is shown once the loop runs.
    TForm1 Form1;
    application.routeCloseRequestsTo(&Form1);
    Form1.showMaximized();
    return application.exec();
}
