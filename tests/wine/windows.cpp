// Lists the visible top-level windows of the processes whose program file has the given name,
// as Windows sees them: one line each, "zoomed|normal|minimized left top right bottom".
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

const wchar_t *wanted = nullptr;

BOOL CALLBACK listWindow(HWND window, LPARAM)
{
    if (!IsWindowVisible(window))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return TRUE;
    wchar_t path[MAX_PATH * 4];
    DWORD size = sizeof path / sizeof *path;
    const bool named = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    const wchar_t *name = named ? std::wcsrchr(path, L'\\') : nullptr;
    if (!name || _wcsicmp(name + 1, wanted) != 0)
        return TRUE;
    RECT rect;
    GetWindowRect(window, &rect);
    const char *state = IsZoomed(window) ? "zoomed" : IsIconic(window) ? "minimized" : "normal";
    std::printf("%s %ld %ld %ld %ld\n", state, rect.left, rect.top, rect.right, rect.bottom);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    wanted = argv[1];
    EnumWindows(listWindow, 0);
    return 0;
}
