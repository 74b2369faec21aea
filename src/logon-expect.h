// tokendisk-logon.exe --summary FOLDER --expect FILE: the computers that
// should report, as administrators export them, and their matching with the
// logs' names. The summary (logon-summary.cpp) gives the listed computers
// without a log a row, "never seen", and a log not listed a note.
//
// FILE is UTF-8 with a byte-order mark or without, or UTF-16 with one (what
// PowerShell 5.1's > and Out-File write), CR LF or LF ends; blank lines
// count for nothing. It is one of:
// - a list, one name a line, each bare or one quoted field (dsquery
//   computer -o rdn writes "PC-0001");
// - a CSV, RFC 4180's (quoted fields, doubled quotes, commas and line ends
//   inside quotes), after a first #TYPE line (Export-Csv of Windows
//   PowerShell 5.1) or without it: the column is the first of
//   logon_list_columns that its header line has, letter case aside;
// - PowerShell's table (Format-Table, and so Select-Object's > to a file):
//   a header line over one of dashes, the column's name above the dashes
//   that say where its values stand.
// A line that cannot be a computer's name (logon_possible_name), a field
// that is not closed or a CSV without any of the columns refuses the whole
// list, saying where: a list half read would pass its other computers off
// as never seen.
#pragma once

#include <cstddef>

// The columns a CSV or a table names the computer in, the one that wins
// first: an account's sAMAccountName is the NetBIOS name that the runner
// logs, with a $; Active Directory's Name is nearly always it; a DNS name is
// cut at its first dot, whose part may be longer; Intune's names last.
extern const char *const logon_list_columns[];
extern const size_t logon_list_column_count;

// A listed computer: its name as the runner names its log, without .log.
struct LogonListed {
    wchar_t *name;
    size_t length;
    wchar_t *key;  // in capitals (logon_list_key)
};

struct LogonList {
    LogonListed *items;
    size_t count;
};

// Reads FILE into LIST, sorted by key. Returns 0; or 66 (EX_NOINPUT) with
// *WHY the reason in the summary's words, UTF-8, malloc'd (the file and line
// that refuse it); or 71 (EX_OSERR) when memory runs out.
int logon_read_list(const wchar_t *file, LogonList *list, char **why);

// NAME in capitals, letter case being the one difference that Windows' file
// names ignore: the key that a log's name (without .log) and a listed name
// are matched by. Null when memory runs out.
wchar_t *logon_list_key(const wchar_t *name, size_t length);

// For each of the COUNT logs whose keys are KEYS, whether LIST names it
// (LISTED[i]); the listed computers that no log has are moved to the front
// of LIST's items, *UNSEEN of them, each once. False when memory runs out.
bool logon_match_list(LogonList *list, wchar_t *const *keys, size_t count, bool *listed, size_t *unseen);
