// The log that tokendisk-logon.exe appends to and --summary reads: FOLDER\COMPUTER.log,
// UTF-8, a byte-order mark and this header line first, then one line a run, its
// fields in this order apart by tabs, each line ending in CR LF (PowerShell's
// Import-Csv -Delimiter "`t" reads it on 5.1 and 7):
//   time              UTC, ISO 8601 with seconds: 2026-12-19T07:31:05Z
//   computer          GetComputerNameW's name
//   user              DOMAIN\user of the process's token, never the environment
//   outcome           the line the runner printed: check ok!, EnableDiskDevice!, ...
//   status            the runner's exit status
//   tokendisk_version the file version of the tokendisk.exe beside the runner
//   library           the full path of the library that the search finds, or none
//   library_version   its file version, or none
// The file's name is the computer's, made a file's name (logon_file_name).
//
// What the runner writes and the summary reads is declared here once, and
// both use it: the header, the outcomes and their statuses, the file-name
// rule and its inverse, which names can be a computer's and how a name is
// shown, and the words for a Windows error.
#pragma once

#include <windows.h>

#include <cstddef>

#define LOGON_LOG_HEADER "time\tcomputer\tuser\toutcome\tstatus\ttokendisk_version\tlibrary\tlibrary_version"
const int logon_log_fields = 8;
const size_t logon_time_length = 20;  // 2026-12-19T07:31:05Z

// The runner's exit statuses for its outcomes; 4 and 64 are outside them.
const int logon_status_ok = 0;          // check ok!
const int logon_status_enabled = 1;     // EnableDiskDevice!, or disk device disabled with --check-only
const int logon_status_not_usable = 2;  // library not usable, tokendisk.exe missing
const int logon_status_abnormal = 3;    // timed out, or ended with a status of its own
const int logon_status_watching = 4;  // --watch: this session has its watcher already
const int logon_status_usage = 64;
const int logon_status_help = 0;  // the usage asked for, on standard output

// An outcome: the line the runner prints and logs, and its status.
struct LogonOutcome {
    char line[40];  // the longest is "timed out after 4294967295 s"
    int status;
};
extern const LogonOutcome logon_check_ok;       // check ok!
extern const LogonOutcome logon_enabled;        // EnableDiskDevice!
extern const LogonOutcome logon_disabled;       // disk device disabled (--check-only)
extern const LogonOutcome logon_not_usable;     // library not usable
extern const LogonOutcome logon_exe_missing;    // tokendisk.exe missing
LogonOutcome logon_timed_out(unsigned long seconds);  // timed out after N s
LogonOutcome logon_ended_with(unsigned long code);    // ended with 0xC0000005

// The status that the runner gives with the outcome LINE (LENGTH bytes, no
// line end), or -1 for a line that it never prints.
int logon_status_of(const char *line, size_t length);

// The log's file name for COMPUTER (LENGTH characters), without ".log", into
// NAME, which holds LENGTH + 2 characters: each control character and
// \ / : * ? " < > | made "_", and so a trailing dot or blank (which Windows
// drops), and a device's name (CON, COM1, NUL.corp...) given a "_" in front.
// Returns the name's length. The rule is ASCII's: one for wide and for UTF-8.
size_t logon_file_name(const wchar_t *computer, size_t length, wchar_t *name);
size_t logon_file_name(const char *computer, size_t length, char *name);

// Whether NAME (LENGTH UTF-16 units) could be a computer's, as Windows
// allows a NetBIOS name and the runner names its file: letters and digits,
// within ASCII only those and - _ . $ ! % ^ & ' ( ) { } ~, not first a - or
// a ., no empty part between dots, and nothing logon_shown escapes. A list
// line or a log's name that is not one is refused or noted.
bool logon_possible_name(const wchar_t *name, size_t length);

// TEXT (LENGTH UTF-16 units) as UTF-8 that shows what it holds and cannot
// break a table or become a spreadsheet's formula: each character that
// looks like nothing or moves text (a control character, U+0085, a space
// other than ' ', a zero-width or bidirectional control, U+2028, a lone
// surrogate) and a first = + - @ as \uXXXX. One escape for the table, the
// notes and the messages. Returns a malloc'd text of *SHOWN_LENGTH bytes
// (NUL after them), or null when memory runs out.
char *logon_shown(const wchar_t *text, size_t length, size_t *shown_length);

// In the summary's every line: loops, as msvcrt's memcmp is a call (a plain
// loop under Wine) that costs more than a line's few bytes.
inline bool logon_is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool logon_same_bytes(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

// Whether a run that names COMPUTER (UTF-8) belongs in the log FILE_NAME
// (UTF-8, without ".log"): the file's name is COMPUTER's, in any ASCII
// letter case.
bool logon_names_file(const char *computer, size_t length, const char *file_name, size_t file_name_length);

// Why a file or folder cannot be used, in the words the runner and the
// summary give: "no such folder", "access denied", "disk full", "in use for
// 5 s", else "Windows error N". BUFFER holds what is not a fixed text.
const char *logon_error_words(DWORD error, char *buffer, size_t size);
// A log that another run holds is tried again for this long before the line is given up.
const DWORD logon_retry_milliseconds = 5000;

// FOLDER's length without its trailing \ and /, which name the same folder.
size_t logon_folder_length(const wchar_t *folder);

// Writes LENGTH bytes of UTF-8 TEXT to HANDLE: to a console as its
// characters (WriteConsoleW shows any name whatever the code page), to a
// file or pipe as the bytes. The one writer of the runner and the summary.
void logon_write(HANDLE handle, const char *text, size_t length);
