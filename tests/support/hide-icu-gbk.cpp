// Preloaded into a program, hides ICU's converters for GBK and its relatives (GB2312,
// GB18030, code page 936), as a Qt built without ICU lacks them: Qt's GBK decoder then does
// not open, and the program has to read GBK by other means. Every refusal is told on
// standard error, so a test can see that the program asked.
//
// ICU versions its symbols: ICU_OPEN is ucnv_open with the suffix of the ICU that Qt uses.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#define LUMORA_TEXT(name) #name
#define LUMORA_NAME(name) LUMORA_TEXT(name)

namespace {

bool isGbkName(const char *name)
{
    return name && (strcasestr(name, "gb") || std::strstr(name, "936"));
}

} // namespace

extern "C" void *ICU_OPEN(const char *name, int *error)
{
    using Open = void *(*)(const char *, int *);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, LUMORA_NAME(ICU_OPEN)));
    if (isGbkName(name) || !next) {
        std::fprintf(stderr, "hide-icu-gbk: no converter %s\n", name ? name : "");
        *error = 4; // U_FILE_ACCESS_ERROR, what ICU says of a converter it does not have
        return nullptr;
    }
    return next(name, error);
}
