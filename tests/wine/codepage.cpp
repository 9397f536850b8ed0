// Prints the code pages a Windows process really has, as Wine gives them.
#include <windows.h>

#include <cstdio>

int wmain()
{
    std::printf("ANSI code page %u, OEM code page %u\n", GetACP(), GetOEMCP());
    return 0;
}
