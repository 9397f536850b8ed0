// Stands in for the program Windows opens a document with: registered for the document's type
// in the test's Wine prefix, it appends the path it was given, as UTF-8, to the file that
// LUMORA_SHELL_LOG names (a Windows path).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *log = _wgetenv(L"LUMORA_SHELL_LOG");
    if (!log || argc < 2)
        return 2;
    std::wstring line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    line += L'\n';
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    FILE *file = _wfopen(log, L"ab");
    if (!file)
        return 3;
    std::fputs(utf8.c_str(), file);
    std::fclose(file);
    return 0;
}
