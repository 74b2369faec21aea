// One computer's row of the summary from its log's bytes (logon-log.h has
// the format): which lines are runs, what the last one said, and what else
// the file holds that is worth a note. logon-summary.cpp scans the folder,
// reads the files in threads, ranks the rows and prints them.
//
// A run is a line of the run's form wherever it stands: after the header
// (with its byte-order mark or without, anywhere), after lines of the
// earlier script or of someone else, after a line cut short on the same
// line, with CR LF or LF. The runs count in the order they were appended:
// the last one is the computer's last run, whatever the times in the lines.
#pragma once

#include <cstddef>

#include "logon-log.h"

// The states of a computer, worst first: the order of the summary. Each is
// the first of these that holds:
enum LogonState {
    logon_state_fails,           // the last run's status was 2 or 3
    logon_state_does_not_stick,  // since the last check ok! (or the log's start), logon_enables_not_sticking
                           // plain runs enabled the device, whatever --check-only runs came between
    logon_state_never_seen,      // named by --expect, and without a log that gives a row
    logon_state_disabled,        // the last run found the device disabled: a plain run enabled it, --check-only only found it
    logon_state_ok,              // the last run said check ok!
};
extern const char *const logon_state_names[];  // "fails", "does not stick", ...
// How many enables without a check ok! since count as not sticking: one is
// the device found disabled once, three are a pattern.
const int logon_enables_not_sticking = 3;

struct LogonRow {
    unsigned long long runs;
    char last_run[logon_time_length + 1];       // the last run's own time
    char last_check_ok[logon_time_length + 1];  // empty: never
    char outcome[sizeof LogonOutcome::line];
    int status;
    int enables;              // since the last check ok!, up to logon_enables_not_sticking
    bool last_run_simulated;  // its library_version is the simulated library's
    // What is worth a note.
    const char *left_out;     // why the file gives no row, or null
    unsigned long long malformed, first_malformed;  // lines that are not runs, the first's number
    unsigned long long other_computer, first_other_computer;
    unsigned long long cut_lines, first_cut_line;
    bool unfinished_last_line;
};

// The state of a row with runs (never logon_state_never_seen).
LogonState logon_row_state(const LogonRow *row);

// A time as the log writes it (20 characters, UTC), in FILETIME's units; 0
// when Windows cannot say.
unsigned long long logon_time_ticks(const char *time);

// The longest line taken: a library path may be long, but nothing the runner
// writes comes near this. Longer ones are lines that are not runs, and cost
// no memory.
const size_t logon_longest_line = 64 * 1024;

// One file's reading: its bytes in blocks as they come, into a row. A few
// of these at a time (one a thread), each with the end of a line that the
// next block goes on with.
struct LogonReading {
    LogonRow *row;
    const char *name;  // the file's name without .log, UTF-8: the computer whose runs it holds
    size_t name_length;
    unsigned long long lines, bytes;  // ended so far
    char part[logon_longest_line];
    size_t part_length;
    bool part_too_long;
};

void logon_read_start(LogonReading *reading, LogonRow *row, const char *name, size_t name_length);
void logon_read_bytes(LogonReading *reading, const char *bytes, size_t length);
// At the file's end: what the last, unended line and the whole file say.
void logon_read_end(LogonReading *reading);
