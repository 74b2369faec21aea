// How tokendisk.exe finds and loads the token library; tokendisk-logon.exe's
// --check-only and its log use the same code, so that they find the same file.
#pragma once

#include <windows.h>

#define TOKEN_LIBRARY_NAME "QuenCsp11_T820.dll"  // a bare name: the search below decides the folder

// Neither entry point takes arguments, so stdcall and cdecl make the same call.
typedef int(WINAPI *TokenEntryFn)();

struct TokenLibrary {
    HMODULE module;
    TokenEntryFn check_disk_device;  // nonzero: the disk device is enabled
    TokenEntryFn enable_disk_device;
};

// Loads the library, running its code, and looks up both entry points: true
// when it is usable, that is found, loaded and holding both.
bool token_library_load(TokenLibrary *library);

// The file that token_library_load would load, mapped without running any of
// its code (none of its imports, no DllMain); NULL when the search finds none.
HMODULE token_library_find();
