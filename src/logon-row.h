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

// The states of a computer's row, in the summary's order: first those that
// need a look (then the summary's status is 1), worst first, then the
// others. A row's state is the first of these that holds, but for not
// listed, which --expect gives whatever else holds.
enum LogonState {
    logon_state_simulated,       // the last run found the simulated library: what it said is the rehearsal's
    logon_state_fails,           // the last run's status was 2 or 3
    logon_state_cannot_be_read,  // the log cannot be opened or read: held, denied, a folder in its place
    logon_state_does_not_stick,  // logon_enables_not_sticking occasions enabled the device (see there)
    logon_state_never_seen,      // named by --expect, and without a log that gives a row
    logon_state_not_seen,        // with --since DAYS, a log last written before that
    logon_state_disabled,        // the last run found the device disabled: a plain run enabled it, --check-only only found it
    logon_state_ok,              // the last run said check ok!
    logon_state_not_listed,      // with --expect, a log that the list does not name: a computer renamed or retired
    logon_state_count
};
// Each state's name, as the summary prints it, and whether it needs a look.
// The one declaration of both: README's table of the states shows them, and
// tests/check-readme-usage-and-states.sh compares.
struct LogonStateName {
    const char *name;
    bool needs_a_look;
};
constexpr LogonStateName logon_states[] = {
    {"simulated library", true},
    {"fails", true},
    {"cannot be read", true},
    {"does not stick", true},
    {"never seen", true},
    {"not seen", true},
    {"disabled", false},
    {"ok", false},
    {"not listed", false},
};
static_assert(sizeof logon_states / sizeof *logon_states == logon_state_count, "a name for each state");
// The rows that need a look sort above all others: their states come first.
constexpr bool needs_a_look_first()
{
    bool other_before = false;
    for (const LogonStateName &state : logon_states) {
        if (state.needs_a_look && other_before)
            return false;
        other_before = other_before || !state.needs_a_look;
    }
    return true;
}
static_assert(needs_a_look_first(), "the states that need a look come before the others");

// An occasion is a run and the runs that follow it, each starting within
// this time of the one before: an Intune detection, the remediation that it
// starts and the detection after it, one after another, each within the
// runner's time limit (a minute by default); or log-ons close together. Each
// counts once.
const int logon_occasion_minutes = 10;
// How many occasions that enabled the device count as not sticking: one is
// the device found disabled once, three are a pattern...
const int logon_enables_not_sticking = 3;
// ...until this many occasions in a row found it enabled (their first run
// that found anything said check ok!) and did not enable it. One is not
// enough: a device that a restart disables is found enabled at the day's
// later log-ons.
const int logon_found_enabled_sticking = 3;

struct LogonRow {
    unsigned long long runs;
    char last_run[logon_time_length + 1];       // the last run's own time
    char last_check_ok[logon_time_length + 1];  // empty: never
    char outcome[sizeof LogonOutcome::line];
    int status;
    int enables;              // occasions that enabled it, up to logon_enables_not_sticking
    int found_enabled;        // the last occasions in a row that found it enabled
    // The current occasion, once the device was enabled since the count began:
    bool occasion_found;      // a run of it found the device enabled or disabled
    bool occasion_found_enabled;  // the first of them found it enabled
    bool occasion_enabled;    // a run of it enabled the device
    bool last_run_simulated;  // its library_version is the simulated library's
    // What is worth a note.
    const char *left_out;     // why the file gives no row, or null
    unsigned long long malformed, first_malformed;  // lines that are not runs, the first's number
    unsigned long long other_computer, first_other_computer;
    unsigned long long cut_lines, first_cut_line;
    bool unfinished_last_line;
};

// The state of a row with runs, from the runs alone.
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
