#include "application.h"
#include "run.h"

int main(int argc, char *argv[])
{
    // Before anything else: a desktop that ends the session, or a user who changes their mind,
    // may ask the program to close while its libraries and its window are still coming up.
    app::catchCloseSignals();
    return app::run(argc, argv);
}
