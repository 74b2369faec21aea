// tokendisk-logon.exe --event-log: an event a run in the Application log,
// from the source "tokendisk", whose texts are the message table of
// logon-messages.mc. An event that cannot be written changes nothing else:
// one line on ERRORS (the runner's standard error) says why.
#pragma once

#include <windows.h>

#include <cstddef>

#include "logon-log.h"

// The run's event: the ID and type of the outcome LINE, the user of this
// process's token, and the log line's fields as its strings: LINE, STATUS,
// and PROGRAM_VERSION, LIBRARY and LIBRARY_VERSION as the log gives them.
void logon_event_run(HANDLE errors, const char *line, int status, const wchar_t *program_version,
                     const wchar_t *library, const wchar_t *library_version);

// The Warning of a run whose line could not be appended to the log in
// FOLDER, for the Windows error ERROR.
void logon_event_log_not_written(HANDLE errors, const wchar_t *folder, DWORD error);

// The longest string that an event holds, in UTF-16 code units.
const size_t logon_event_string_limit = 31839;
// TEXT as an event's string, into STRING (logon_event_string_limit + 1
// code units): a longer one keeps its first logon_event_string_start code
// units (the drive, or the server and share), "...", and as much of its end
// as fits, never half of a surrogate pair. Returns the string's length.
const size_t logon_event_string_start = 128;
size_t logon_event_string(const wchar_t *text, wchar_t *string);
