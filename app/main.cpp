#include "application.h"
#include "launch.h"
#include "run.h"

LUMORA_ENTRY int lumora_main(int argc, char **argv)
{
    // Before anything else: a desktop that ends the session, or a user who changes their mind,
    // may ask the program to close while its libraries and its window are still coming up.
    app::catchCloseSignals();
    return app::run(argc, argv);
}

#ifndef LUMORA_LAUNCHED
int main(int argc, char *argv[])
{
    return lumora_main(argc, argv);
}
#endif
