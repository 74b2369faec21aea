// The token library's search: beside the program first, then the system
// folder, Windows' folder and PATH; never the working directory.
#include "token-library.h"

// Sets the search up for the load that follows: false when it cannot be.
static bool search_without_working_directory()
{
    // A missing medium or a damaged image during the search must fail the
    // load, not wait for someone to close a dialog: the run is unattended.
    SetErrorMode(SEM_FAILCRITICALERRORS);

    // Take the working directory out of the library search, so that a planted
    // copy there is never loaded. A non-empty directory does this on every
    // Windows and on Wine, which ignores SetDllDirectory(""); the system
    // directory (System32, which WoW64 maps to SysWOW64 for this 32-bit
    // process) is searched anyway.
    char system_dir[MAX_PATH];
    UINT length = GetSystemDirectoryA(system_dir, MAX_PATH);
    return length != 0 && length < MAX_PATH && SetDllDirectoryA(system_dir);
}

bool token_library_load(TokenLibrary *library)
{
    library->module = search_without_working_directory() ? LoadLibraryA(TOKEN_LIBRARY_NAME) : NULL;
    if (!library->module)
        return false;
    library->check_disk_device = reinterpret_cast<TokenEntryFn>(GetProcAddress(library->module, "CheckDiskDevice"));
    library->enable_disk_device = reinterpret_cast<TokenEntryFn>(GetProcAddress(library->module, "EnableDiskDevice"));
    return library->check_disk_device && library->enable_disk_device;
}

HMODULE token_library_find()
{
    // Mapped as an image, unlike a data file: the loader's own rules pick the
    // file, skipping one of the other architecture where it would.
    if (!search_without_working_directory())
        return NULL;
    return LoadLibraryExA(TOKEN_LIBRARY_NAME, NULL, DONT_RESOLVE_DLL_REFERENCES);
}
