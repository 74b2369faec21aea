// device-change.exe arrival|removal COUNT [PAUSE]: sends COUNT WM_DEVICECHANGE
// messages of that kind, PAUSE milliseconds apart (default 0), to the message-only window of the session's
// watcher (tokendisk-logon.exe --watch), each with a device interface's
// broadcast, as Windows sends them when a device comes or goes; waits up
// to 10 s for the window to be there. Exits 0 when each was taken, 1 when
// there is no such window, 2 when a message was not taken.
// device-change.exe stats: prints the watcher's "handles N private-bytes N".
// device-change.exe close: sends the window WM_CLOSE.
#include <windows.h>
#include <dbt.h>
#include <psapi.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "logon-watch.h"

int wmain(int argc, wchar_t **argv)
{
    int sends = argc == 3 || argc == 4;
    int count = sends ? _wtoi(argv[2]) : 0, pause = argc == 4 ? _wtoi(argv[3]) : 0;
    int stats = argc == 2 && wcscmp(argv[1], L"stats") == 0, close = argc == 2 && wcscmp(argv[1], L"close") == 0;
    int arrival = sends && wcscmp(argv[1], L"arrival") == 0;
    if (!stats && !close && !(sends && (arrival || wcscmp(argv[1], L"removal") == 0) && count > 0 && pause >= 0)) {
        fprintf(stderr, "usage: device-change.exe arrival|removal COUNT [PAUSE] | stats | close\n");
        return 64;
    }
    HWND window = NULL;
    for (int waited = 0; !window && waited < 10000; waited += 50) {
        window = FindWindowExW(HWND_MESSAGE, NULL, LOGON_WATCH_WINDOW_CLASS, NULL);
        if (!window)
            Sleep(50);
    }
    if (!window) {
        fprintf(stderr, "device-change.exe: no window of class %ls\n", LOGON_WATCH_WINDOW_CLASS);
        return 1;
    }
    if (close) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) ? 0 : 2;
    }
    if (stats) {
        // Wine gives no process's handle count (0) nor PrivateUsage (0):
        // the handles are counted in the system's list, and the private
        // bytes are the commit charge, PagefileUsage, which is the same
        // figure on Windows.
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        PROCESS_MEMORY_COUNTERS memory;
        memset(&memory, 0, sizeof memory);
        typedef LONG(WINAPI * QuerySystem)(ULONG, void *, ULONG, ULONG *);
        QuerySystem query = (QuerySystem)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
        struct Entry { ULONG owner; BYTE type, flags; USHORT value; void *object; ULONG access; };
        static struct { ULONG count; struct Entry entries[1 << 18]; } list;
        ULONG length = 0, handles = 0;
        if (!process || !GetProcessMemoryInfo(process, &memory, sizeof memory) || !query ||
            query(16 /* SystemHandleInformation */, &list, sizeof list, &length) != 0) {
            fprintf(stderr, "device-change.exe: the watcher's counts: error %lu\n", GetLastError());
            return 2;
        }
        for (ULONG i = 0; i < list.count && i < sizeof list.entries / sizeof *list.entries; i++)
            handles += list.entries[i].owner == id;
        printf("handles %lu private-bytes %lu\n", handles, (unsigned long)memory.PagefileUsage);
        return 0;
    }
    // A USB device's interface, as one of a token's would come.
    static const wchar_t name[] = L"\\\\?\\USB#VID_0000&PID_0000#tokendisk-test#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    static char buffer[sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + sizeof name];
    DEV_BROADCAST_DEVICEINTERFACE_W *broadcast = (DEV_BROADCAST_DEVICEINTERFACE_W *)buffer;
    broadcast->dbcc_size = (DWORD)(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + sizeof name);
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    static const GUID usb_device = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
    broadcast->dbcc_classguid = usb_device;
    memcpy(broadcast->dbcc_name, name, sizeof name);
    for (int i = 0; i < count; i++) {
        DWORD_PTR result = 0;
        if (i > 0 && pause > 0)
            Sleep(pause);
        if (!SendMessageTimeoutW(window, WM_DEVICECHANGE, arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                 (LPARAM)broadcast, SMTO_ABORTIFHUNG, 5000, &result) || result != TRUE) {
            fprintf(stderr, "device-change.exe: message %d of %d not taken\n", i + 1, count);
            return 2;
        }
    }
    return 0;
}
