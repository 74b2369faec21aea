/* hold-log.exe FILE READY RELEASE: holds FILE open as any user of the log
   share can, to append only (FILE_APPEND_DATA, the right that the share
   gives every user) and with share mode 0, which locks every other opener
   out; then creates the file READY, and holds FILE until the file RELEASE
   exists, or for 60 s at most: a holder that its test forgot stops by
   itself. Exits 0, or 1 when FILE cannot be opened or READY made. */
#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) {
        fputs("usage: hold-log.exe FILE READY RELEASE\n", stderr);
        return 2;
    }
    HANDLE held = CreateFileW(argv[1], FILE_APPEND_DATA, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold-log.exe: cannot open %ls: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (ready == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold-log.exe: cannot make %ls: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    CloseHandle(ready);
    for (int waited = 0; waited < 60000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep(50);
    CloseHandle(held);
    return 0;
}
