#pragma once

// Where the program starts in its module. On Linux the program file is a launcher that links
// nothing of Qt (launcher.cpp): it has the program's libraries read ahead, then opens the
// module that holds the program and calls this with main's arguments. Elsewhere the program
// is one file, and its main calls this.
#if defined(__GNUC__) || defined(__clang__)
#define LUMORA_ENTRY extern "C" __attribute__((visibility("default")))
#else
#define LUMORA_ENTRY extern "C"
#endif

#define LUMORA_ENTRY_NAME "lumora_main"

using LumoraEntry = int (*)(int argc, char **argv);
