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
#pragma once

#define LOGON_LOG_HEADER "time\tcomputer\tuser\toutcome\tstatus\ttokendisk_version\tlibrary\tlibrary_version"
