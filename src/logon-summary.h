// tokendisk-logon.exe --summary FOLDER [--since DAYS]: one row a computer from
// the logs in FOLDER (see logon-log.h), the worst first.
#pragma once

// since_days < 0 when --since is not given. Returns the exit status.
int logon_summary(const wchar_t *folder, int since_days);
