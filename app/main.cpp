#include "process.h"
#include "run.h"

int main(int argc, char *argv[])
{
    // Before anything else: the standard streams, and the close signals a desktop that ends
    // the session, or a user who changes their mind, may send while the libraries and the
    // window are still coming up.
    if (int status = 0; !app::prepareProcess(status))
        return status;
    return app::run(argc, argv);
}
