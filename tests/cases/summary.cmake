# tokendisk-logon.exe --summary on folders of logs from tests/summary-logs,
# each log's computer its file's name. The driver sets each file's last write
# time, which gives last_seen: by default its last run's time and 5 s, in
# 2098 (recent) or in 2001 (old) whenever the tests run, so that --since
# marks the same rows.
set(summary_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/summary-logs)
# summary_case(NAME [LOGS file...] [LOGS_NAMED file=name...] [EMPTY_LOGS n] [FOLDERS_NAMED name...] [LONG_LINE_LOGS name...] [BLOCK_END_LOGS name...] [NO_FOLDER]
#              [HELD_LOGS file...] [FILE_TIMES file=time...] [SINCE days] [EXPECT list] [NEEDS_A_LOOK]
#              [STDOUT text] [STDERR text] [STATUS n])
# LOGS are files of tests/summary-logs, EXPECT one of tests/summary-lists;
# HELD_LOGS of the LOGS are held open with share mode 0 while the summary
# runs; tests/run-summary-case.sh says the rest.
function(summary_case name)
  set(values SINCE EXPECT EMPTY_LOGS STDOUT STDERR STATUS)
  set(lists LOGS LOGS_NAMED FOLDERS_NAMED LONG_LINE_LOGS BLOCK_END_LOGS FILE_TIMES HELD_LOGS)
  set(list_flags --log --log-named --folder-named --long-line-log --block-end-log --file-time --held-log)  # one a list's item
  cmake_parse_arguments(PARSE_ARGV 1 case "NO_FOLDER;NEEDS_A_LOOK" "${values}" "${lists}")
  set(options --emulator ${CMAKE_CROSSCOMPILING_EMULATOR} --exe $<TARGET_FILE:tokendisk-logon>
              --fixtures ${summary_fixtures} --holder $<TARGET_FILE:hold-log>)
  driver_options(${values})
  foreach(list flag IN ZIP_LISTS lists list_flags)
    foreach(item IN LISTS case_${list})
      list(APPEND options ${flag} ${item})
    endforeach()
  endforeach()
  if(case_NO_FOLDER)
    list(APPEND options --no-folder)
  endif()
  if(case_NEEDS_A_LOOK)
    list(APPEND options --needs-a-look)
  endif()
  foreach(prefix IN LISTS case_prefixes)
    set(test ${prefix}/summary/${name})
    case_test(${test} ${prefix} 60 run-summary-case.sh ${options})
  endforeach()
endfunction()

# The summary's header line from its one place, LOGON_SUMMARY_HEADER.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/logon-summary.h summary_header REGEX "^#define LOGON_SUMMARY_HEADER \"")
string(REGEX REPLACE "^#define LOGON_SUMMARY_HEADER \"(.*)\"$" "\\1" summary_header "${summary_header}")
if(NOT summary_header MATCHES "^state")
  message(FATAL_ERROR "LOGON_SUMMARY_HEADER in src/logon-summary.h: not found")
endif()
set(summary_header "${summary_header}\\r\\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/logon-summary.h)
set(note "tokendisk-logon.exe: note: ")
# summary_row(NAME STATE COMPUTER LAST_SEEN OUTCOME STATUS RUNS LAST_CHECK_OK): in
# row_NAME, a computer's row of the summary with an empty mark (no --since);
# in row_NAME_before_mark, that row up to its mark. In printf's escapes.
function(summary_row name)
  list(LENGTH ARGN columns)
  if(NOT columns EQUAL 7)
    message(FATAL_ERROR "summary_row(${name}): ${columns} columns, not the 7 after the name")
  endif()
  list(JOIN ARGN [[\t]] row)
  set(row_${name}_before_mark "${row}\\t" PARENT_SCOPE)
  set(row_${name} "${row}\\t\\r\\n" PARENT_SCOPE)
endfunction()
# The rows of the logs.
# NAME, then the columns: STATE COMPUTER LAST_SEEN OUTCOME STATUS RUNS LAST_CHECK_OK.
summary_row(crashed          fails            crashed          2098-01-02T08:00:05Z "ended with 0xC0000005" 3 2 never)
summary_row(missing          fails            Missing          2098-01-01T08:00:05Z "tokendisk.exe missing" 2 1 never)
summary_row(not_usable       fails            not-usable       2098-01-02T08:00:05Z "library not usable"    2 2 2098-01-01T08:00:00Z)
summary_row(timed_out        fails            timed-out        2098-01-02T08:00:05Z "timed out after 60 s"  3 2 2098-01-01T08:00:00Z)
summary_row(stuck            "does not stick" stuck            2098-01-04T08:00:05Z EnableDiskDevice!       1 4 2098-01-01T08:00:00Z)
summary_row(stuck_check_only disabled         stuck-check-only 2098-01-02T08:00:05Z "disk device disabled"  1 3 never)
summary_row(enabled_twice    "does not stick" enabled-twice    2098-01-04T08:00:05Z EnableDiskDevice!       1 4 2098-01-02T08:00:00Z)
summary_row(ok               ok               ok               2098-01-02T08:00:05Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(old              ok               old              2001-03-04T08:00:05Z "check ok!"             0 2 2001-03-04T08:00:00Z)
summary_row(old_not_seen     "not seen"       old              2001-03-04T08:00:05Z "check ok!"             0 2 2001-03-04T08:00:00Z)
summary_row(recovered        ok               recovered        2098-01-02T08:00:05Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(long_line        ok               long-line        2098-01-02T08:00:05Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(malformed        ok               malformed        2098-01-03T09:30:05Z "check ok!"             0 3 2098-01-03T09:30:00Z)
summary_row(unfinished       ok               unfinished       2098-01-02T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(other_computer   fails            other-computer   2098-01-03T08:00:05Z "library not usable"    2 3 2098-01-01T08:00:00Z)
summary_row(con              ok               _CON             2098-01-02T08:00:05Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(underscore_ok    ok               _ok              2098-01-02T08:00:05Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(a_b              ok               a_b              2098-01-01T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(ivan             ok               Иван-ПК          2098-01-01T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(enabled_between_checks "does not stick" enabled-between-checks 2098-01-05T08:00:05Z "disk device disabled" 1 8 2098-01-01T08:00:00Z)
summary_row(inventory        disabled         inventory        2098-01-03T08:00:05Z "disk device disabled"  1 3 never)
summary_row(remediated       "does not stick" remediated       2098-01-03T09:00:05Z "check ok!"             0 9 2098-01-03T09:00:00Z)
summary_row(cmd_then_runner  disabled         cmd-then-runner  2098-03-04T08:00:05Z EnableDiskDevice!       1 2 2098-03-03T08:00:00Z)
summary_row(begun_by_a_user  ok               begun-by-a-user  2098-01-01T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(header_with_lf   ok               header-with-lf   2098-01-01T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(lf_ends          ok               lf-ends          2098-01-02T08:00:05Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(no_bom           ok               no-bom           2098-01-01T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(cut_line         fails            cut-line         2098-01-03T09:00:05Z "library not usable"    2 3 2098-01-01T08:00:00Z)
summary_row(netbios          ok               NETBIOS-NAME-15  2098-01-01T08:00:05Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(intune_fine_since ok              intune-fine-since 2098-01-05T08:00:05Z "check ok!"            0 9 2098-01-05T08:00:00Z)
summary_row(close_log_ons    disabled         close-log-ons    2098-01-02T08:00:05Z EnableDiskDevice!       1 3 never)
summary_row(quick_log_ons    "does not stick" quick-log-ons    2098-01-03T08:06:05Z "check ok!"             0 6 2098-01-03T08:06:00Z)
summary_row(fixed            ok               fixed            2098-01-07T08:00:05Z "check ok!"             0 7 2098-01-07T08:00:00Z)
summary_row(fixed_two_days   "does not stick" fixed-two-days   2098-01-06T08:00:05Z "check ok!"             0 6 2098-01-06T08:00:00Z)
summary_row(across_midnight  disabled         across-midnight  2098-01-01T00:01:05Z EnableDiskDevice!       1 4 never)
summary_row(ten_minutes_apart "does not stick" ten-minutes-apart 2098-01-03T08:00:05Z EnableDiskDevice!      1 3 never)
summary_row(fixed_then_not   "does not stick" fixed-then-not   2098-01-07T08:00:05Z "check ok!"             0 8 2098-01-07T08:00:00Z)

# The worst first: a failed last run, then three occasions that enabled the
# device, then one enable, then ok; within each, by name in any letter
# case. Only the last runs count: "recovered" failed before its check ok!.
# A computer that fails or does not stick makes the status 1.
summary_case(worst-first LOGS ok.log old.log stuck.log stuck-check-only.log enabled-twice.log Missing.log
                              not-usable.log timed-out.log crashed.log recovered.log
             STDOUT "${summary_header}${row_crashed}${row_missing}${row_not_usable}${row_timed_out}${row_enabled_twice}${row_stuck}${row_stuck_check_only}${row_ok}${row_old}${row_recovered}"
             STATUS 1)
# With --needs-a-look, only the rows that make the status 1; with none, the
# header alone and 0.
summary_case(needs-a-look LOGS ok.log old.log stuck.log stuck-check-only.log enabled-twice.log Missing.log
                               not-usable.log timed-out.log crashed.log recovered.log NEEDS_A_LOOK
             STDOUT "${summary_header}${row_crashed}${row_missing}${row_not_usable}${row_timed_out}${row_enabled_twice}${row_stuck}"
             STATUS 1)
summary_case(needs-a-look-all-well LOGS ok.log stuck-check-only.log NEEDS_A_LOOK STDOUT "${summary_header}")
# The states an administrator acts on. "does not stick": three occasions
# that enabled the device, --check-only runs between or not, without three
# in a row since that found it enabled. An inventory of --check-only runs
# enabled nothing. Without a computer that needs a look, the status is 0.
summary_case(states LOGS enabled-between-checks.log inventory.log remediated.log
  STDOUT "${summary_header}${row_enabled_between_checks}${row_remediated}${row_inventory}" STATUS 1)
summary_case(all-well LOGS inventory.log intune-fine-since.log fixed.log ok.log
  STDOUT "${summary_header}${row_inventory}${row_fixed}${row_intune_fine_since}${row_ok}" STATUS 0)
# Both flows over days. Intune's: each day the detection finds the device
# disabled, the remediation enables it, the detection after it says check
# ok!: one occasion a day, which does not stick on the third (remediated),
# and is ok when the days after find it enabled (intune-fine-since). At
# log-on: runs within minutes are one occasion, enables (close-log-ons) and
# check ok!s (quick-log-ons) alike; three occasions in a row that find the
# device enabled end "does not stick" (fixed), two do not (fixed-two-days),
# nor three when the second enabled it too (fixed-then-not). Runs go on
# an occasion across midnight, a month's end, a leap day and a year's end
# (across-midnight: two occasions), but not 10 minutes apart
# (ten-minutes-apart: three).
summary_case(both-flows LOGS remediated.log intune-fine-since.log stuck.log close-log-ons.log quick-log-ons.log
                             fixed.log fixed-two-days.log fixed-then-not.log across-midnight.log ten-minutes-apart.log
  STDOUT "${summary_header}${row_fixed_then_not}${row_fixed_two_days}${row_quick_log_ons}${row_remediated}${row_stuck}${row_ten_minutes_apart}${row_across_midnight}${row_close_log_ons}${row_fixed}${row_intune_fine_since}"
  STATUS 1)
# --since: a computer whose log was last written before that many days, by
# the file's last write time (2001 is old, 2098 is not), is "not seen", above
# every row that does not need a look, and marked so.
summary_case(since-30-days LOGS ok.log old.log stuck-check-only.log SINCE 30
             STDOUT "${summary_header}${row_old_not_seen_before_mark}not seen in 30 days\\r\\n${row_stuck_check_only}${row_ok}" STATUS 1)
summary_case(since-0-days LOGS ok.log old.log SINCE 0
             STDOUT "${summary_header}${row_old_not_seen_before_mark}not seen in 0 days\\r\\n${row_ok}" STATUS 1)
summary_case(since-1-day LOGS ok.log old.log SINCE 1
             STDOUT "${summary_header}${row_old_not_seen_before_mark}not seen in 1 day\\r\\n${row_ok}" STATUS 1)
summary_case(since-36500-days LOGS ok.log old.log SINCE 36500 STDOUT "${summary_header}${row_ok}${row_old}")
# The server's clock decides last_seen and --since, not the computer's: the
# runs of clock.log say 2006-03-03 and 2006-03-04T08:00:00Z, and its file was
# last written at FILE_TIME. A run writes its line up to the longest time
# limit (a day) after its own time: more than a day off that is a note.
# NAME|FILE_TIME|MARK|NOTE
foreach(case IN ITEMS
    "five-years-ahead|2001-03-04T08:00:00Z|not seen in 14 days|its clock is 1826 days ahead of the server's"
    "a-day-ahead|2006-03-03T08:00:00Z|not seen in 14 days|"
    "more-than-a-day-ahead|2006-03-03T07:59:59Z|not seen in 14 days|its clock is 1 day ahead of the server's"
    "two-days-behind|2006-03-06T08:00:00Z|not seen in 14 days|"
    "more-than-two-days-behind|2006-03-06T08:00:01Z|not seen in 14 days|its clock is 2 days behind the server's"
    "five-years-behind|2011-03-04T08:00:00Z|not seen in 14 days|its clock is 1826 days behind the server's"
    "seen-today-clock-in-2006|2098-01-01T00:00:00Z||its clock is 33541 days behind the server's")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 time)
  list(GET case 2 mark)
  list(GET case 3 clock_note)
  summary_row(clock fails clock ${time} "timed out after 60 s" 3 2 2006-03-03T08:00:00Z)
  if(clock_note)
    set(clock_note "${note}clock.log: ${clock_note}\\r\\n")
  endif()
  summary_case(clock-${name} LOGS clock.log FILE_TIMES clock.log=${time} SINCE 14
    STDOUT "${summary_header}${row_clock_before_mark}${mark}\\r\\n" STDERR "${clock_note}" STATUS 1)
endforeach()
# A line that is not a run is left out and noted, the first by number; the
# runs around it count, LF ends or CR LF. A line longer than any run costs
# no memory.
summary_case(malformed-lines LOGS malformed.log LONG_LINE_LOGS long-line
  STDOUT "${summary_header}${row_long_line}${row_malformed}"
  STDERR "${note}long-line.log: 1 line that is not a run (line 3), left out\\r\\n${note}malformed.log: 17 lines that are not runs (the first: line 3), left out\\r\\n")
# A run is a line of the run's form wherever it stands: in a log without
# its byte-order mark, with LF ends, after the earlier script's lines, in a
# file that a user made first. The lines that are not runs are noted.
summary_case(logs-as-found LOGS cmd-then-runner.log begun-by-a-user.log header-with-lf.log lf-ends.log no-bom.log
  STDOUT "${summary_header}${row_cmd_then_runner}${row_begun_by_a_user}${row_header_with_lf}${row_lf_ends}${row_no_bom}"
  STDERR "${note}begun-by-a-user.log: 1 line that is not a run (line 1), left out\\r\\n${note}cmd-then-runner.log: 2 lines that are not runs (the first: line 1), left out\\r\\n")
# A line cut short, and the next run appended to it: the run counts,
# whatever tabs and times the cut part holds.
summary_case(cut-line LOGS cut-line.log STDOUT "${summary_header}${row_cut_line}" STATUS 1
  STDERR "${note}cut-line.log: 2 runs after a line cut short (the first: line 3), counted\\r\\n")
# Files of other programs, without a run, give no row and a note each. A
# folder in a log's place keeps its computer's runs out: a row that cannot
# be read. A file whose name does not end in .log is not looked at.
summary_case(files-that-are-not-logs
  LOGS ok.log msi-install.log setupact.log utf-16.log empty.log header-only.log notes.txt
  FOLDERS_NAMED folder.log
  STDOUT "${summary_header}cannot be read\\tfolder\\t2098-01-01T00:00:00Z\\ta folder, not a log\\t\\t\\t\\t\\r\\n${row_ok}"
  STATUS 1
  STDERR "${note}empty.log: empty (a run may be making it now), left out\\r\\n${note}header-only.log: no run in it, left out\\r\\n${note}msi-install.log: not a tokendisk log (none of its lines is a run), left out\\r\\n${note}setupact.log: not a tokendisk log (none of its lines is a run), left out\\r\\n${note}utf-16.log: not a tokendisk log (none of its lines is a run), left out\\r\\n")
# A file that ends within a line, as one being written may: the line is left out.
summary_case(unfinished-lines LOGS unfinished.log header-unfinished.log
  STDOUT "${summary_header}${row_unfinished}"
  STDERR "${note}header-unfinished.log: its header is unfinished (a run may be making it now), left out\\r\\n${note}unfinished.log: its last line has no line end (a run may be writing it), left out\\r\\n")
# Runs that name another computer than the file's count, with a note; the
# runner's file names for names a file cannot hold (CON, a:b) are no other,
# but a "_" that the runner never writes before a name is.
summary_case(other-computer LOGS other-computer.log _CON.log a_b.log _ok.log
  STDOUT "${summary_header}${row_other_computer}${row_con}${row_underscore_ok}${row_a_b}" STATUS 1
  STDERR "${note}_ok.log: 2 runs that name another computer (the first: line 2), counted\\r\\n${note}other-computer.log: 2 runs that name another computer (the first: line 3), counted\\r\\n")
# A computer whose last run found the simulated library (its file version
# says so) needs a look, whatever that run said: a rehearsal's library left
# where every later run loads it never enables the token's device. Not so
# one whose earlier runs found it.
summary_row(rehearsed "simulated library" rehearsed 2098-01-02T08:00:05Z "check ok!" 0 2 2098-01-02T08:00:00Z)
summary_row(rehearsed_before ok rehearsed-before 2098-01-02T08:00:05Z "check ok!" 0 2 2098-01-02T08:00:00Z)
# So is one whose last run stands across the end of the first read.
summary_row(block_end "simulated library" block-end 2098-01-02T08:00:05Z "check ok!" 0 14978 2098-01-02T08:00:00Z)
summary_case(simulated-library LOGS rehearsed.log rehearsed-before.log BLOCK_END_LOGS block-end
  STDOUT "${summary_header}${row_block_end}${row_rehearsed}${row_rehearsed_before}" STATUS 1)
# A log that another program holds open without sharing (any user of the
# share can, as a backup or a scan may) is a row that cannot be read, with
# why, and needs a look; never left out, never "never seen" when listed.
set(held [[in use by another program				]])
summary_case(held-log LOGS ok.log crashed.log HELD_LOGS crashed.log STATUS 1
  STDOUT "${summary_header}cannot be read\\tcrashed\\t2098-01-02T08:00:05Z\\t${held}\\r\\n${row_ok}")
summary_case(held-log-listed LOGS ok.log inventory.log HELD_LOGS ok.log EXPECT two-computers.txt STATUS 1
  STDOUT "${summary_header}cannot be read\\tok\\t2098-01-02T08:00:05Z\\t${held}\\r\\n${row_inventory}")
summary_case(held-log-not-seen LOGS old.log ok.log HELD_LOGS old.log SINCE 30 STATUS 1
  STDOUT "${summary_header}cannot be read\\told\\t2001-03-04T08:00:05Z\\t${held}not seen in 30 days\\r\\n${row_ok}")
# A name beyond ASCII reaches a pipe as UTF-8, after the ASCII ones.
summary_case(name-beyond-ascii LOGS Иван-ПК.log ok.log
  STDOUT "${summary_header}${row_ok}${row_ivan}")
# Copies of ok.log beside it, as any user of the share can make them, under
# names that hide or move text (U+0085, a zero-width space, a right-to-left
# override) or that a spreadsheet takes for a formula: each such character,
# and a first = + - @, shows as \uXXXX in the row and the notes, and the log
# gets a note that its name cannot be a computer's.
# FILE'S NAME (printf's escapes)|AS SHOWN
set(logs_named "")
set(rows "")
set(notes "")
foreach(case IN ITEMS "+ok|\\\\u002Bok" "-ok|\\\\u002Dok" "=HYPERLINK(1)|\\\\u003DHYPERLINK(1)" "@SUM(1)|\\\\u0040SUM(1)"
                      "ok|ok" "ok\\xC2\\x85|ok\\\\u0085" "ok\\xE2\\x80\\x8B|ok\\\\u200B" "\\xE2\\x80\\xAEgol.ko|\\\\u202Egol.ko")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 shown)
  list(APPEND logs_named "ok.log=${name}.log")
  summary_row(copy ok "${shown}" 2098-01-02T08:00:05Z "check ok!" 0 2 2098-01-02T08:00:00Z)
  string(APPEND rows "${row_copy}")
  if(NOT name STREQUAL "ok")
    string(APPEND notes "${note}${shown}.log: its name cannot be a computer's\\r\\n"
                        "${note}${shown}.log: 2 runs that name another computer (the first: line 2), counted\\r\\n")
  endif()
endforeach()
summary_case(names-not-computers LOGS_NAMED ${logs_named} STDOUT "${summary_header}${rows}" STDERR "${notes}")
# Any user of the share can fill it with files: a kind of note that more
# than ten files have is one line, with their count and the first three
# names, after the notes of the kinds that few have; the table is as
# without them.
summary_case(many-empty-logs LOGS crashed.log malformed.log EMPTY_LOGS 11 STATUS 1
  STDOUT "${summary_header}${row_crashed}${row_malformed}"
  STDERR "${note}malformed.log: 17 lines that are not runs (the first: line 3), left out\\r\\n${note}11 files: empty (a run may be making it now), left out: empty-01.log, empty-02.log, empty-03.log and 8 more\\r\\n")
# --expect: the same names in each encoding that the list may have. A name
# is compared as Windows gives a computer's (GetComputerNameW: NetBIOS, at
# most 15 characters): without an account's trailing $, cut at a DNS name's
# first dot, in any letter case, then made a file's name as the runner
# makes it (con is _CON). A listed computer without a row is never seen (a
# log without a run keeps its note); a log not listed is "not listed", last,
# whatever its runs say. Never seen makes the status 1. The rows of the
# listed names without a log show them so made.
set(never_seen [[never\t\t\t0\tnever\t\r\n]])
summary_row(crashed_not_listed "not listed" crashed 2098-01-02T08:00:05Z "ended with 0xC0000005" 3 2 never)
summary_row(old_not_listed     "not listed" old     2001-03-04T08:00:05Z "check ok!"             0 2 2001-03-04T08:00:00Z)
foreach(list IN ITEMS utf-8 utf-8-bom-crlf utf-16 utf-16-big-end)
  summary_case(expect-${list}
    LOGS ok.log old.log stuck.log header-only.log _CON.log Иван-ПК.log NETBIOS-NAME-15.log crashed.log EXPECT ${list}.txt
    STDOUT "${summary_header}${row_stuck}never seen\\theader-only\\t${never_seen}never seen\\tPC-GONE\\t${never_seen}${row_con}${row_netbios}${row_ok}${row_old}${row_ivan}${row_crashed_not_listed}"
    STDERR "${note}header-only.log: no run in it, left out\\r\\n"
    STATUS 1)
endforeach()
summary_case(expect-listing-all LOGS ok.log EXPECT utf-8.txt STATUS 1
  STDOUT "${summary_header}never seen\\t_con\\t${never_seen}never seen\\theader-only\\t${never_seen}never seen\\tnetbios-name-15\\t${never_seen}never seen\\tOLD\\t${never_seen}never seen\\tPC-GONE\\t${never_seen}never seen\\tStuck\\t${never_seen}never seen\\tиван-пк\\t${never_seen}${row_ok}")
# A listed computer with a folder in its log's place cannot be read, and is
# not "never seen".
summary_case(expect-folder-in-place LOGS ok.log FOLDERS_NAMED pc-gone.log EXPECT utf-8.txt STATUS 1
  STDOUT "${summary_header}cannot be read\\tpc-gone\\t2098-01-01T00:00:00Z\\ta folder, not a log\\t\\t\\t\\t\\r\\nnever seen\\t_con\\t${never_seen}never seen\\theader-only\\t${never_seen}never seen\\tnetbios-name-15\\t${never_seen}never seen\\tOLD\\t${never_seen}never seen\\tStuck\\t${never_seen}never seen\\tиван-пк\\t${never_seen}${row_ok}")
# With --expect, the list decides: the logs of computers that it does not
# name (renamed or retired) are "not listed" and need no look, whatever
# their runs say and however long ago they were written.
summary_case(expect-retired LOGS ok.log inventory.log crashed.log old.log SINCE 30 EXPECT two-computers.txt
  STDOUT "${summary_header}${row_inventory}${row_ok}${row_crashed_not_listed}${row_old_not_listed_before_mark}not seen in 30 days\\r\\n")
# The lists that administrators export, each as its tool writes it:
# Export-Csv of Windows PowerShell 5.1 (a #TYPE line, quoted fields, ASCII,
# CR LF) and with -NoTypeInformation; dsquery computer -o rdn (each name
# quoted); Get-ADComputer's DNSHostName, Name and SamAccountName, where the
# account's name wins (PowerShell 7: UTF-8 without a mark); Intune's device
# export (UTF-8 with a mark, "Device name" the second of many columns, a
# comma, doubled quotes and a line end inside quotes); Select-Object's > in
# Windows PowerShell 5.1, the table in UTF-16 LE with a mark, of one column
# and of three. Each names the four logs and PC-GONE, which is never seen:
# no row is named from a quote or a header.
foreach(list IN ITEMS export-csv.csv export-csv-no-type.csv dsquery-rdn.txt ad-columns.csv intune-devices.csv
                      table-form.txt table-form-columns.txt)
  string(REGEX REPLACE "[.].*" "" name "${list}")
  summary_case(expect-${name} LOGS ok.log old.log stuck.log crashed.log EXPECT ${list} STATUS 1
    STDOUT "${summary_header}${row_crashed}${row_stuck}never seen\\tPC-GONE\\t${never_seen}${row_ok}${row_old}")
endforeach()
# A list that cannot be read, or names no computer (an export that failed),
# prints no table: the status of a folder that cannot be read. So does one
# with a line that cannot be a computer's name (a blank inside, a comment,
# a quote left over, a distinguished name, the ? of Export-Csv's ASCII for a
# letter beyond it, a character that shows nothing: escaped), a CSV without
# any of the columns, or with a record of more fields than its header: a list
# half read would pass its other computers off as never seen.
set(columns "sAMAccountName, Name, ComputerName, DNSHostName, Device name or DeviceName")
# NAME|LIST|WHY
foreach(case IN ITEMS "utf-16-without-bom|utf-16-without-bom.txt|not UTF-8, nor UTF-16 with a byte-order mark"
                      "latin-1|latin-1.txt|not UTF-8, nor UTF-16 with a byte-order mark"
                      "no-names|no-names.txt|it names no computer" "missing|-|no such file"
                      "refused-space|refused-space.txt|line 3 is not a computer's name: \"PC 01\""
                      "refused-comment|refused-comment.txt|line 1 is not a computer's name: \"# the estate's computers\""
                      "refused-quote|refused-quote.txt|line 2 is not a computer's name: \"\"OLD\""
                      "refused-dsquery-dn|refused-dsquery-dn.txt|line 1 is not a computer's name: \"\"CN=ok,OU=Computers,DC=corp,DC=example,DC=com\"\""
                      "refused-export-ascii|refused-export-ascii.csv|line 4 is not a computer's name: \"\"????-??\"\""
                      "refused-zero-width|refused-zero-width.txt|line 2 is not a computer's name: \"ST\\\\u200BUCK\""
                      "refused-no-column|refused-no-column.csv|its header line (line 1) has none of the columns ${columns}: \"Device ID\", \"Serial number\""
                      "refused-type-no-column|refused-type-no-column.csv|its header line (line 2) has none of the columns ${columns}: \"DistinguishedName\""
                      "refused-fields|refused-fields.csv|line 3 has 2 fields, where the header line 1 has 1: \"OLD,Stuck\""
                      "refused-csv-quote|refused-csv-quote.csv|line 2 has a quote out of place: \"\"ok\"x,\"ok.corp.example.com\"\""
                      # What a refusal shows is bounded: a line's first 120 characters, ten columns.
                      "refused-long-line|refused-long-line.txt|line 2 is not a computer's name: \"PC 000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000...\""
                      "refused-many-columns|refused-many-columns.csv|its header line (line 1) has none of the columns ${columns}: \"Device ID\", \"Serial number\", \"Model\", \"Manufacturer\", \"OS\", \"OS version\", \"Ownership\", \"Compliance\", \"Managed by\", \"Last check-in\", ...")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 list)
  list(GET case 2 why)
  summary_case(expect-${name} LOGS ok.log EXPECT ${list} STATUS 66
    STDERR "tokendisk-logon.exe: cannot read the list \"@LIST@\": ${why}\\r\\n")
endforeach()
summary_case(no-logs STDOUT "${summary_header}" STDERR "${note}no *.log in that folder\\r\\n")
summary_case(no-folder NO_FOLDER STATUS 66
  STDERR [[tokendisk-logon.exe: cannot read the folder "@FOLDER@": no such folder\r\n]])
# While --summary reads a log, runs append to it undisturbed.
foreach(prefix IN LISTS case_prefixes)
  set(test ${prefix}/summary/beside-runs)
  add_test(NAME ${test}
    COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-summary-beside-runs.sh --emulator ${CMAKE_CROSSCOMPILING_EMULATOR}
            --runner $<TARGET_FILE:tokendisk-logon> --program $<TARGET_FILE:tokendisk> --library ${full}
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/cases/${test})
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED wine-${prefix} ENVIRONMENT "${wine_env_${prefix}}" TIMEOUT 120)
endforeach()
