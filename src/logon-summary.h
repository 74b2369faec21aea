// tokendisk-logon.exe --summary FOLDER [--since DAYS] [--expect FILE]
// [--needs-a-look]: one row a computer from the logs in FOLDER (see
// logon-log.h), the worst first.
#pragma once

// The summary's first line, its columns' names: the one place of it, which
// the tests read (tests/cases/summary.cmake).
#define LOGON_SUMMARY_HEADER "state\tcomputer\tlast_seen\toutcome\tstatus\truns\tlast_check_ok\tmark"

// since_days < 0 when --since is not given, expect_file null without
// --expect; needs_a_look_only prints only the rows that need a look;
// longest_run_seconds is the runner's longest time limit. Returns the exit
// status.
int logon_summary(const wchar_t *folder, int since_days, const wchar_t *expect_file, bool needs_a_look_only,
                  unsigned long longest_run_seconds);
