// tokendisk-logon.exe --watch (logon-watch.h). One thread: a message-only
// window that receives the arrivals, and the wait that starts the runs;
// each run in a thread of its own, so that arrivals are taken while it
// lasts. The vendor's library never runs here: a run is the plain run,
// which starts tokendisk.exe under its job and time limit.
#include "logon-watch.h"

#include <dbt.h>

#include <cstdio>
#include <cstring>

#include "logon-log.h"

// Local\: the session's own namespace, so one watcher a session, whoever
// else is logged on to the computer. Another program of the same user can
// hold the name and keep the watcher out; it could as well end the watcher.
static const wchar_t watch_mutex_name[] = L"Local\\tokendisk-logon-watch";
// A token shows several interfaces within a moment of each other: the run
// waits until arrivals have stopped for this long, so that the burst is
// one run that finds them all. (A guess: no real token was seen here.)
static const ULONGLONG quiet_milliseconds = 2000;
// Runs start at most this often, however the arrivals come: a device that
// comes and goes all day gives at most 8,640 runs and lines a day. A stream
// of arrivals that never goes quiet still gets a run this long after its
// first arrival, so that it does not hold a token's run off for good.
static const ULONGLONG floor_milliseconds = 10000;

// The arrivals not yet served by a run.
static bool arrived;
static ULONGLONG first_arrival, last_arrival;

static LRESULT CALLBACK watch_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DEVICECHANGE) {
        // Only arrivals count; a removal changes nothing a run could mend.
        // The broadcast itself (LPARAM) is never read: it names the class,
        // which does not decide, and a sender in the session could give any
        // pointer there; one that sends arrivals gets runs at the floor.
        if (wparam == DBT_DEVICEARRIVAL) {
            last_arrival = GetTickCount64();
            if (!arrived)
                first_arrival = last_arrival;
            arrived = true;
        }
        return TRUE;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);  // closed (WM_CLOSE): the watcher stops after the run in progress
    return DefWindowProcW(window, message, wparam, lparam);
}

// The message-only window (HWND_MESSAGE: no desktop, no display needed, and
// no broadcast but those it registers for), registered for the arrivals of
// every device interface class. Which interfaces a token shows before its
// disk device is enabled (a smart-card reader, a HID, a mass-storage or
// vendor class) depends on the token and is not known here; a class left
// out would miss that token for good, while every class costs one run a
// burst at most, as the floor bounds it. NULL, after saying why, when it
// cannot be set up.
static HWND watch_for_arrivals(HANDLE errors)
{
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = watch_window;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = LOGON_WATCH_WINDOW_CLASS;
    HWND window = NULL;
    if (RegisterClassExW(&window_class))
        window = CreateWindowExW(0, LOGON_WATCH_WINDOW_CLASS, NULL, 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                 window_class.hInstance, NULL);
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    if (window && RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES))
        return window;
    char words[64], message[160];
    int length = snprintf(message, sizeof message, "tokendisk-logon.exe: cannot watch for devices: %s\r\n",
                          logon_error_words(GetLastError(), words, sizeof words));
    logon_write(errors, message, (size_t)length);
    return NULL;
}

struct Run {
    int (*run)(const void *context);
    const void *context;
    int status;
};

static DWORD WINAPI run_thread(void *parameter)
{
    Run *run = static_cast<Run *>(parameter);
    run->status = run->run(run->context);
    return 0;
}

// Starts RUN in a thread of its own, which it returns; runs it in this one,
// and returns NULL, when no thread can be made.
static HANDLE start_run(Run *run)
{
    HANDLE thread = CreateThread(NULL, 0, run_thread, run, 0, NULL);
    if (!thread)
        run_thread(run);
    return thread;
}

int logon_watch(int (*run)(const void *context), const void *context, HANDLE output, HANDLE errors)
{
    // Held until the process ends, however it ends.
    HANDLE session_mutex = CreateMutexW(NULL, FALSE, watch_mutex_name);
    if (!session_mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        logon_write(output, LOGON_ALREADY_WATCHING "\r\n", strlen(LOGON_ALREADY_WATCHING "\r\n"));
        return logon_status_watching;
    }
    // Watching starts before the first run: what arrives during it gives a run after it.
    HWND window = watch_for_arrivals(errors);
    Run current = {run, context, 0};
    if (!window)
        return run(context);
    HANDLE running = start_run(&current);
    ULONGLONG last_start = GetTickCount64();
    bool closed = false;
    for (;;) {
        DWORD wait = INFINITE;  // idle: nothing to do until a message comes
        if (!running && arrived) {
            ULONGLONG due = last_arrival + quiet_milliseconds;
            if (due > first_arrival + floor_milliseconds)
                due = first_arrival + floor_milliseconds;
            if (due < last_start + floor_milliseconds)
                due = last_start + floor_milliseconds;
            ULONGLONG now = GetTickCount64();
            if (now >= due && !closed) {
                arrived = false;  // what arrives from now on is the next run's
                last_start = now;
                running = start_run(&current);
                continue;
            }
            wait = now >= due ? 0 : (DWORD)(due - now);
        }
        if (closed && !running)
            return current.status;
        DWORD woke = MsgWaitForMultipleObjectsEx(running ? 1 : 0, &running, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_FAILED)
            Sleep(100);  // never a spin, whatever went wrong
        if (running && woke == WAIT_OBJECT_0) {
            CloseHandle(running);
            running = NULL;
        }
        MSG message;
        while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                closed = true;
            else
                DispatchMessageW(&message);
        }
    }
}
