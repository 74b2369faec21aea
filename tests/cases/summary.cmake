# tokendisk-logon.exe --summary on folders of logs from tests/summary-logs,
# each log's computer its file's name. Their times are in 2098 (recent) or in
# 2001 (old) whenever the tests run, so that --since marks the same rows.
set(summary_fixtures ${CMAKE_CURRENT_SOURCE_DIR}/summary-logs)
# summary_case(NAME [LOGS file...] [FOLDERS_NAMED name...] [LONG_LINE_LOGS name...] [NO_FOLDER]
#              [SINCE days] [STDOUT text] [STDERR text] [STATUS n])
# LOGS are files of tests/summary-logs; tests/run-summary-case.sh says the rest.
function(summary_case name)
  set(values SINCE STDOUT STDERR STATUS)
  set(lists LOGS FOLDERS_NAMED LONG_LINE_LOGS)
  set(list_flags --log --folder-named --long-line-log)  # one a list's item
  cmake_parse_arguments(PARSE_ARGV 1 case "NO_FOLDER" "${values}" "${lists}")
  set(options --emulator ${CMAKE_CROSSCOMPILING_EMULATOR} --exe $<TARGET_FILE:tokendisk-logon>
              --fixtures ${summary_fixtures})
  driver_options(${values})
  foreach(list flag IN ZIP_LISTS lists list_flags)
    foreach(item IN LISTS case_${list})
      list(APPEND options ${flag} ${item})
    endforeach()
  endforeach()
  if(case_NO_FOLDER)
    list(APPEND options --no-folder)
  endif()
  foreach(prefix IN LISTS case_prefixes)
    set(test ${prefix}/summary/${name})
    case_test(${test} ${prefix} 60 run-summary-case.sh ${options})
  endforeach()
endfunction()

set(summary_header [[state\tcomputer\tlast_seen\toutcome\tstatus\truns\tlast_check_ok\tmark\r\n]])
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
summary_row(crashed          fails            crashed          2098-01-02T08:00:00Z "ended with 0xC0000005" 3 2 never)
summary_row(missing          fails            Missing          2098-01-01T08:00:00Z "tokendisk.exe missing" 2 1 never)
summary_row(not_usable       fails            not-usable       2098-01-02T08:00:00Z "library not usable"    2 2 2098-01-01T08:00:00Z)
summary_row(timed_out        fails            timed-out        2098-01-02T08:00:00Z "timed out after 60 s"  3 2 2098-01-01T08:00:00Z)
summary_row(stuck            "does not stick" stuck            2098-01-04T08:00:00Z EnableDiskDevice!       1 4 2098-01-01T08:00:00Z)
summary_row(stuck_check_only "does not stick" stuck-check-only 2098-01-02T08:00:00Z "disk device disabled"  1 3 never)
summary_row(enabled_twice    disabled         enabled-twice    2098-01-04T08:00:00Z EnableDiskDevice!       1 4 2098-01-02T08:00:00Z)
summary_row(ok               ok               ok               2098-01-02T08:00:00Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(old              ok               old              2001-03-04T08:00:00Z "check ok!"             0 2 2001-03-04T08:00:00Z)
summary_row(recovered        ok               recovered        2098-01-02T08:00:00Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(long_line        ok               long-line        2098-01-02T08:00:00Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(malformed        ok               malformed        2098-01-03T09:30:00Z "check ok!"             0 2 2098-01-03T09:30:00Z)
summary_row(unfinished       ok               unfinished       2098-01-01T08:00:00Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(other_computer   fails            other-computer   2098-01-03T08:00:00Z "library not usable"    2 3 2098-01-01T08:00:00Z)
summary_row(con              ok               _CON             2098-01-02T08:00:00Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(underscore_ok    ok               _ok              2098-01-02T08:00:00Z "check ok!"             0 2 2098-01-02T08:00:00Z)
summary_row(a_b              ok               a_b              2098-01-01T08:00:00Z "check ok!"             0 1 2098-01-01T08:00:00Z)
summary_row(ivan             ok               Иван-ПК          2098-01-01T08:00:00Z "check ok!"             0 1 2098-01-01T08:00:00Z)

# The worst first: a failed last run, then an enable that did not stick three
# runs in a row, then one enable, then ok; within each, by name in any letter
# case. Only the last runs count: "recovered" failed before its check ok!.
summary_case(worst-first LOGS ok.log old.log stuck.log stuck-check-only.log enabled-twice.log Missing.log
                              not-usable.log timed-out.log crashed.log recovered.log
             STDOUT "${summary_header}${row_crashed}${row_missing}${row_not_usable}${row_timed_out}${row_stuck}${row_stuck_check_only}${row_enabled_twice}${row_ok}${row_old}${row_recovered}")
# --since marks who was not seen in that many days: 2001 is old, 2098 is not.
summary_case(since-30-days LOGS ok.log old.log SINCE 30
             STDOUT "${summary_header}${row_ok}${row_old_before_mark}not seen in 30 days\\r\\n")
summary_case(since-0-days LOGS ok.log old.log SINCE 0
             STDOUT "${summary_header}${row_ok}${row_old_before_mark}not seen in 0 days\\r\\n")
summary_case(since-1-day LOGS ok.log old.log SINCE 1
             STDOUT "${summary_header}${row_ok}${row_old_before_mark}not seen in 1 day\\r\\n")
summary_case(since-36500-days LOGS ok.log old.log SINCE 36500 STDOUT "${summary_header}${row_ok}${row_old}")
# A line that is not a run is left out and noted, the first by number; the
# runs around it count. A line longer than any run costs no memory.
summary_case(malformed-lines LOGS malformed.log LONG_LINE_LOGS long-line
  STDOUT "${summary_header}${row_long_line}${row_malformed}"
  STDERR "${note}long-line.log: 1 line that is not a run (line 3), left out\\r\\n${note}malformed.log: 18 lines that are not runs (the first: line 3), left out\\r\\n")
# Files of other programs, and logs without their header as the runner
# writes it, give no row and a note each; a folder too. A file whose name
# does not end in .log is not looked at.
summary_case(files-that-are-not-logs
  LOGS ok.log msi-install.log setupact.log utf-16.log no-bom.log header-with-lf.log empty.log header-only.log notes.txt
  FOLDERS_NAMED folder.log
  STDOUT "${summary_header}${row_ok}"
  STDERR "${note}empty.log: empty (a run may be making it now), left out\\r\\n${note}folder.log: a folder, not a log, left out\\r\\n${note}header-only.log: no run in it, left out\\r\\n${note}header-with-lf.log: not a tokendisk log (its first line is not the log's header), left out\\r\\n${note}msi-install.log: not a tokendisk log (its first line is not the log's header), left out\\r\\n${note}no-bom.log: not a tokendisk log (its first line is not the log's header), left out\\r\\n${note}setupact.log: not a tokendisk log (its first line is not the log's header), left out\\r\\n${note}utf-16.log: not a tokendisk log (its first line is not the log's header), left out\\r\\n")
# A file that ends within a line, as one being written may: the line is left out.
summary_case(unfinished-lines LOGS unfinished.log header-unfinished.log
  STDOUT "${summary_header}${row_unfinished}"
  STDERR "${note}header-unfinished.log: its header is unfinished (a run may be making it now), left out\\r\\n${note}unfinished.log: its last line has no line end (a run may be writing it), left out\\r\\n")
# Runs that name another computer than the file's count, with a note; the
# runner's file names for names a file cannot hold (CON, a:b) are no other,
# but a "_" that the runner never writes before a name is.
summary_case(other-computer LOGS other-computer.log _CON.log a_b.log _ok.log
  STDOUT "${summary_header}${row_other_computer}${row_con}${row_underscore_ok}${row_a_b}"
  STDERR "${note}_ok.log: 2 runs that name another computer (the first: line 2), counted\\r\\n${note}other-computer.log: 2 runs that name another computer (the first: line 3), counted\\r\\n")
# A computer whose last run found the simulated library (its file version says
# so) is noted: a rehearsal's library left where the next real run loads it.
summary_row(rehearsed ok rehearsed 2098-01-02T08:00:00Z "check ok!" 0 2 2098-01-02T08:00:00Z)
summary_row(rehearsed_before ok rehearsed-before 2098-01-02T08:00:00Z "check ok!" 0 2 2098-01-02T08:00:00Z)
summary_case(simulated-library LOGS rehearsed.log rehearsed-before.log
  STDOUT "${summary_header}${row_rehearsed}${row_rehearsed_before}"
  STDERR "${note}rehearsed.log: its last run found the simulated library, not the vendor's\\r\\n")
# A name beyond ASCII reaches a pipe as UTF-8, after the ASCII ones.
summary_case(name-beyond-ascii LOGS Иван-ПК.log ok.log
  STDOUT "${summary_header}${row_ok}${row_ivan}")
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
