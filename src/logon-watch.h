// tokendisk-logon.exe --watch: one run at start, then one more each time
// devices arrive, for as long as the user's session lasts. Each run is the
// runner's plain run, which the caller gives: this file decides only when
// one starts.
#pragma once

#include <windows.h>

// The window class of the watcher's message-only window, which receives
// the device arrivals (a sender in the session finds the window by it).
#define LOGON_WATCH_WINDOW_CLASS L"tokendisk-logon-watch"
// The line a second watcher of the session prints, with logon_status_watching.
#define LOGON_ALREADY_WATCHING "already watching in this session"

// Watches: RUN(CONTEXT) is one plain run, which prints its own line and
// returns its status. Returns only when another watcher holds the session
// (having printed LOGON_ALREADY_WATCHING on OUTPUT, with
// logon_status_watching, and run nothing), when the watcher cannot be set
// up (after the one run it still does, with that run's status, having said
// why on ERRORS), or when its window is closed (WM_CLOSE: after the run in
// progress, with the last run's status); otherwise the process ends with
// the session.
int logon_watch(int (*run)(const void *context), const void *context, HANDLE output, HANDLE errors);
