// The token library's search: beside the program first, then the system
// folder, Windows' folder and PATH; never the working directory.
#include "token-library.h"

static HMODULE search(DWORD flags)
{
    // A missing medium or a damaged image during the search must fail the
    // load, not wait for someone to close a dialog: the run is unattended.
    SetErrorMode(SEM_FAILCRITICALERRORS);

    // Take the working directory out of the library search, so that a planted
    // copy there is never loaded. A non-empty directory does this on every
    // Windows and on Wine; the system directory is searched anyway.
    wchar_t system_dir[MAX_PATH];
    UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !SetDllDirectoryW(system_dir))
        return NULL;
    return LoadLibraryExW(TOKEN_LIBRARY_NAME, NULL, flags);
}

bool token_library_load(TokenLibrary *library)
{
    library->module = search(0);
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
    return search(DONT_RESOLVE_DLL_REFERENCES);
}
