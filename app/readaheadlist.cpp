// Writes a program module's read-ahead list (see readahead.h) when the module is built:
//     lumora-readahead-list MODULE PLUGINS_FROM_LIBRARIES OUTPUT
#include "readahead.h"

#include <cstdio>
#include <fstream>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE PLUGINS_FROM_LIBRARIES OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string text = app::readahead::listText(argv[1], argv[2]);
    if (text.find('\n') == text.size() - 1) {
        std::fprintf(stderr, "%s: %s needs no library that could be found\n", argv[0], argv[1]);
        return 1;
    }
    std::ofstream output(argv[3], std::ios::binary | std::ios::trunc);
    output << text;
    output.close();
    if (!output) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
