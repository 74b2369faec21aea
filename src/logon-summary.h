// tokendisk-logon.exe --summary FOLDER [--since DAYS] [--expect FILE]: one row
// a computer from the logs in FOLDER (see logon-log.h), the worst first.
#pragma once

// since_days < 0 when --since is not given, expect_file null without
// --expect; longest_run_seconds is the runner's longest time limit. Returns
// the exit status.
int logon_summary(const wchar_t *folder, int since_days, const wchar_t *expect_file, unsigned long longest_run_seconds);
