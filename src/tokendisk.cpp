// tokendisk: enable the token's disk device when the token library's check fails.
#include <windows.h>

#include <cstdio>

// Neither entry point takes arguments, so stdcall and cdecl make the same call.
typedef int(WINAPI *CheckDiskDeviceFn)();
typedef int(WINAPI *EnableDiskDeviceFn)();

int main()
{
    // A missing medium or a damaged image during the search must fail the
    // load, not wait for someone to close a dialog: the run is unattended.
    SetErrorMode(SEM_FAILCRITICALERRORS);

    // Take the working directory out of the library search, so that a planted
    // copy there is never loaded. A non-empty directory does this on every
    // Windows and on Wine; the system directory is searched anyway.
    char system_dir[MAX_PATH];
    UINT length = GetSystemDirectoryA(system_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !SetDllDirectoryA(system_dir))
        return 0;

    HMODULE token = LoadLibraryA("QuenCsp11_T820.dll");
    if (!token)
        return 0;
    auto check = reinterpret_cast<CheckDiskDeviceFn>(GetProcAddress(token, "CheckDiskDevice"));
    auto enable = reinterpret_cast<EnableDiskDeviceFn>(GetProcAddress(token, "EnableDiskDevice"));
    if (!check || !enable)
        return 0;

    if (check() != 0) {
        std::fputs("check ok!\n", stdout);
        return 0;
    }
    std::fputs("EnableDiskDevice!\n", stdout);
    std::fflush(stdout);  // out before the library's code runs, whatever that code does
    enable();
    return 0;
}
