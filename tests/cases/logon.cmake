# The runner, tokendisk-logon.exe, beside the built program and the
# simulated library, in a folder like C:\Program Files (x86)\Vendor (x)\...,
# in each prefix, for each shows the runner something of its own: win32 a
# 32-bit Windows; win64 the 32-bit runner, its child and the library under
# WoW64, with the file system's redirection (System32 is SysWOW64 to them),
# the registry's (HKLM\Software's Wow6432Node) and a job object that holds
# WoW64 processes. Its windowless twin, tokendisk-logonw.exe, is the same
# code but its subsystem: it runs in the 64-bit prefix only, where WoW64 has
# the most to change, as each prefix more costs every runner case again.
set(not_usable [[library not usable\r\n]])
set(exe_missing [[tokendisk.exe missing\r\n]])
set(disabled [[disk device disabled\r\n]])
# logon_case(NAME [SETTINGS NAME=VALUE...] [ARGS arg...] [NO_EXE] [NO_LIBRARY] [LIBRARY file] [LOG_FOLDER kind]
#            [AT_ONCE n] [KILLED_AFTER seconds] [OWN_SERVER [TRACE_ACCESS] [HOSTNAME name] [COMPUTER name]] [FOLDER_SUFFIX text]
#            STDOUT text [STDERR text] [STATUS n] [LOG_LINES outcome...] [LIBRARY_LOG words] [STATE_WRITTEN]
#            [EVENTS "type ID[|string...]"...|none] [WATCH step...])
# tests/run-logon-case.sh lists the kinds of log folder and what an event
# says; STDERR's @LOG@ is the log's path. The IDs of EVENTS are gathered in
# the global property logon_event_ids. WATCH: a --watch case, its steps as
# tests/watch-steps.sh has them; STATUS is its runs'. Each prefix is one
# session, which has one watcher: a runner's watch cases run one at a time
# in a session prefix of their own (PREFIX-KIND-watch).
# An OWN_SERVER case runs in the prefix own-server only, the others in each of the cases' prefixes,
# as PREFIX/logon/NAME, and with the twin as win64/logonw/NAME.
function(logon_case name)
  set(values LIBRARY LOG_FOLDER AT_ONCE KILLED_AFTER HOSTNAME COMPUTER FOLDER_SUFFIX STDOUT STDERR STATUS LIBRARY_LOG)
  set(flags NO_EXE NO_LIBRARY OWN_SERVER TRACE_ACCESS STATE_WRITTEN)
  cmake_parse_arguments(PARSE_ARGV 1 case "${flags}" "${values}" "SETTINGS;ARGS;LOG_LINES;EVENTS;WATCH")
  if(NOT DEFINED case_LIBRARY)
    set(case_LIBRARY ${full})
  endif()
  set(options --wine ${CMAKE_CROSSCOMPILING_EMULATOR} --exe $<TARGET_FILE:tokendisk> --version ${PROJECT_VERSION})
  driver_options(${values})
  foreach(flag NO_EXE NO_LIBRARY TRACE_ACCESS STATE_WRITTEN)
    if(case_${flag})
      string(TOLOWER ${flag} flag)
      string(REPLACE _ - flag ${flag})
      list(APPEND options --${flag})
    endif()
  endforeach()
  foreach(setting IN LISTS case_SETTINGS)
    list(APPEND options --setting ${setting})
  endforeach()
  foreach(arg IN LISTS case_ARGS)
    list(APPEND options --arg ${arg})
  endforeach()
  foreach(outcome IN LISTS case_LOG_LINES)
    list(APPEND options --log-line ${outcome})
  endforeach()
  foreach(event IN LISTS case_EVENTS)
    list(APPEND options "--event=${event}")
    if(event MATCHES "^[a-z]+ ([0-9]+)")
      set_property(GLOBAL APPEND PROPERTY logon_event_ids ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(DEFINED case_EVENTS)
    list(APPEND options --format-event $<TARGET_FILE:format-event>)
  endif()
  foreach(step IN LISTS case_WATCH)
    list(APPEND options "--watch=${step}")
  endforeach()
  if(DEFINED case_WATCH)
    list(APPEND options --device-change $<TARGET_FILE:device-change>)
  endif()
  # RUNNER KIND PREFIX...: the test of RUNNER is PREFIX/KIND/NAME in each PREFIX.
  string(JOIN "|" prefixes ${case_prefixes})
  set(runs "tokendisk-logon|logon|${prefixes}" "tokendisk-logonw|logonw|win64")
  if(case_OWN_SERVER)
    set(runs "tokendisk-logon|logon|own-server")
    list(APPEND options --own-server ${WINESERVER})
  endif()
  foreach(run IN LISTS runs)
    string(REPLACE "|" ";" run "${run}")
    list(POP_FRONT run runner kind)
    foreach(prefix IN LISTS run)
      set(test ${prefix}/${kind}/${name})
      if(DEFINED case_WATCH)
        # In the runner's session of the prefix (tests/CMakeLists.txt), one
        # case at a time; started first, so that their turns pass beside the
        # other tests.
        case_test(${test} ${prefix}-${kind}-watch 120 run-logon-case.sh ${options} --runner $<TARGET_FILE:${runner}>)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK watch-session-${prefix}-${kind} COST 1000)
      else()
        case_test(${test} ${prefix} 120 run-logon-case.sh ${options} --runner $<TARGET_FILE:${runner}>)
      endif()
      if(case_OWN_SERVER)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK wineprefix-${prefix})
      endif()
    endforeach()
  endforeach()
endfunction()

# The outcomes of a run, each with its status and its line in the log.
logon_case(check-ok         SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER writable STDOUT "${ok}" STATUS 0
                            LOG_LINES "check ok!" LIBRARY_LOG "${checked}")
logon_case(enabling         LOG_FOLDER writable STDOUT "${enabling}" STATUS 1
                            LOG_LINES "EnableDiskDevice!" LIBRARY_LOG "${enabled}")
logon_case(not-usable       SETTINGS TOKENSIM_REFUSE_LOAD=1 LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2
                            LOG_LINES "library not usable" LIBRARY_LOG "load")
logon_case(no-library       NO_LIBRARY LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2 LOG_LINES "library not usable")
logon_case(lacks-enable     LIBRARY ${check_only} LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2
                            LOG_LINES "library not usable" LIBRARY_LOG "load")
logon_case(exe-missing      NO_EXE LOG_FOLDER writable STDOUT "${exe_missing}" STATUS 2
                            LOG_LINES "tokendisk.exe missing" LIBRARY_LOG "")
# A library that ends the process: the program's line is out, but the run
# did not end as the program does.
logon_case(enable-ends-process SETTINGS TOKENSIM_CHECK=0 TOKENSIM_ENABLE_ABORT=1 LOG_FOLDER writable
                            STDOUT [[ended with 0x00000003\r\n]] STATUS 3 LOG_LINES "ended with 0x00000003"
                            LIBRARY_LOG "${enabled}")
# A token that never answers: the program is ended at the time limit, and
# nothing of the case's folder is left running.
logon_case(timed-out        SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made ARGS --timeout 2 LOG_FOLDER writable
                            STDOUT [[timed out after 2 s\r\n]] STATUS 3 LOG_LINES "timed out after 2 s"
                            LIBRARY_LOG "${checked}")
# A run killed while the token does not answer (a log-off, a shutdown) takes
# the program with it, and writes nothing.
logon_case(killed           SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made LOG_FOLDER writable KILLED_AFTER 3
                            STDOUT "" STATUS 137 LIBRARY_LOG "${checked}")
# So does a --check-only run: its child, which holds the library, ends with it.
logon_case(check-only-killed SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made ARGS --check-only LOG_FOLDER writable
                            KILLED_AFTER 3 STDOUT "" STATUS 137 LIBRARY_LOG "${checked}")

# --check-only: the program's own search, CheckDiskDevice only, nothing enabled.
logon_case(check-only-ok    SETTINGS TOKENSIM_CHECK=1 ARGS --check-only LOG_FOLDER writable STDOUT "${ok}" STATUS 0
                            LOG_LINES "check ok!" LIBRARY_LOG "${checked}")
logon_case(check-only-disabled ARGS --check-only LOG_FOLDER writable STDOUT "${disabled}" STATUS 1
                            LOG_LINES "disk device disabled" LIBRARY_LOG "${checked}")
logon_case(check-only-not-usable SETTINGS TOKENSIM_REFUSE_LOAD=1 ARGS --check-only LOG_FOLDER writable
                            STDOUT "${not_usable}" STATUS 2 LOG_LINES "library not usable" LIBRARY_LOG "load")
logon_case(check-only-no-library NO_LIBRARY ARGS --check-only LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2
                            LOG_LINES "library not usable")
logon_case(check-only-lacks-enable LIBRARY ${check_only} ARGS --check-only LOG_FOLDER writable
                            STDOUT "${not_usable}" STATUS 2 LOG_LINES "library not usable" LIBRARY_LOG "load")
logon_case(check-only-without-exe NO_EXE SETTINGS TOKENSIM_CHECK=1 ARGS --check-only LOG_FOLDER writable
                            STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!" LIBRARY_LOG "${checked}")
logon_case(check-only-timed-out SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made ARGS --check-only --timeout 2
                            LOG_FOLDER writable STDOUT [[timed out after 2 s\r\n]] STATUS 3
                            LOG_LINES "timed out after 2 s" LIBRARY_LOG "${checked}")

# A library that prints lines of its own, before the program's line and
# after it, the program's words in the middle of one: only the program's
# words ending a line decide. When a library prints the program's own
# words, "check ok!" wins: a library's "EnableDiskDevice!" never turns a
# passed check into an enabling, and a library's "check ok!" while the
# program enables is the one case this cannot tell.
set(chatter [[TOKENSIM_SAY=a " & echo ran & b | c <d> ^e %PATH% ! ON check ok! /?]])
foreach(mode_args IN ITEMS "" --check-only)
  string(REGEX REPLACE "^--(.+)" "\\1-" mode "${mode_args}")
  logon_case(chatty-library-${mode}ok SETTINGS ${chatter} TOKENSIM_CHECK=1 ARGS ${mode_args} LOG_FOLDER writable
                              STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!")
  logon_case(chatty-library-${mode}not-usable SETTINGS ${chatter} TOKENSIM_REFUSE_LOAD=1 ARGS ${mode_args}
                              LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2 LOG_LINES "library not usable")
endforeach()
logon_case(chatty-library-enabling SETTINGS ${chatter} TOKENSIM_CHECK=0 LOG_FOLDER writable STDOUT "${enabling}"
                            STATUS 1 LOG_LINES "EnableDiskDevice!")
logon_case(chatty-library-check-only-disabled SETTINGS ${chatter} TOKENSIM_CHECK=0 ARGS --check-only
                            LOG_FOLDER writable STDOUT "${disabled}" STATUS 1 LOG_LINES "disk device disabled")
logon_case(library-says-enable-check-ok SETTINGS TOKENSIM_SAY=EnableDiskDevice! TOKENSIM_CHECK=1 STDOUT "${ok}" STATUS 0)
logon_case(library-says-enable-enabling SETTINGS TOKENSIM_SAY=EnableDiskDevice! TOKENSIM_CHECK=0 STDOUT "${enabling}" STATUS 1)
logon_case(library-says-check-ok-enabling SETTINGS "TOKENSIM_SAY=check ok!" TOKENSIM_CHECK=0 STDOUT "${ok}" STATUS 0
                            LIBRARY_LOG "${enabled}")

# What a library prints, as bytes, at its load, in its check, after the
# program's line (in EnableDiskDevice) or at its unload, changes nothing in
# either mode: the program's words decide when a line end follows them
# directly, wherever their line began. NAME|STATUS|SETTING...: the status of
# both modes (1: EnableDiskDevice!, or disk device disabled with --check-only).
set(line_0 "check ok!")
set(line_1 "EnableDiskDevice!")
set(check_only_line_1 "disk device disabled")
set(line_2 "library not usable")
string(REPEAT "0123456789abcdef" 4096 sixty_four_kib)
foreach(case IN ITEMS
        "words-before-check-ok|0|TOKENSIM_CHECK=1;TOKENSIM_PRINT_LOAD=token ready: "
        "words-before-enabling|1|TOKENSIM_CHECK=0;TOKENSIM_PRINT_CHECK=token ready: "
        "words-after-the-line|1|TOKENSIM_CHECK=0;TOKENSIM_PRINT_ENABLE=token busy"
        "words-at-unload|0|TOKENSIM_CHECK=1;TOKENSIM_PRINT_UNLOAD=token gone"
        "words-and-line-end-at-unload|0|TOKENSIM_CHECK=1;TOKENSIM_PRINT_UNLOAD=EnableDiskDevice! gone\\r\\n"
        "program-words-mid-line|2|TOKENSIM_REFUSE_LOAD=1;TOKENSIM_PRINT_LOAD=a check ok! b\\nEnableDiskDevice!?\\n"
        "unfinished-words-hold-check-ok|1|TOKENSIM_CHECK=0;TOKENSIM_PRINT_CHECK=check ok! "
        "empty-lines|0|TOKENSIM_CHECK=1;TOKENSIM_PRINT_LOAD=\\n\\r\\n\\n;TOKENSIM_PRINT_UNLOAD=\\n"
        "one-mib-line|1|TOKENSIM_CHECK=0;TOKENSIM_PRINT_LOAD=${sixty_four_kib};TOKENSIM_PRINT_TIMES=16"
        "nul-bytes|0|TOKENSIM_CHECK=1;TOKENSIM_PRINT_LOAD=\\0a\\0\\n\\0\\0"
        "not-utf-8|1|TOKENSIM_CHECK=0;TOKENSIM_PRINT_CHECK=\\xff\\xfe\\xc3(\\n\\x80;TOKENSIM_PRINT_ENABLE=\\xc0\\n")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case name status)
  foreach(mode_args IN ITEMS "" --check-only)
    string(REGEX REPLACE "^--(.+)" "\\1-" mode "${mode_args}")
    string(MAKE_C_IDENTIFIER "${mode}line_${status}" line)
    if(NOT DEFINED ${line})
      set(line line_${status})
    endif()
    logon_case(${mode}library-prints-${name} SETTINGS ${case} ARGS ${mode_args} LOG_FOLDER writable
                                 STDOUT "${${line}}\\r\\n" STATUS ${status} LOG_LINES "${${line}}")
  endforeach()
endforeach()

# A library that hangs at its load, in its check or at its unload gives the
# same in both modes, with a log and without: it is ended at the time limit
# with all it started, and the run is logged. NAME|SETTING...
foreach(case IN ITEMS "hangs-at-load|TOKENSIM_HANG=load" "hangs-in-check|TOKENSIM_HANG=check"
                      "hangs-at-unload|TOKENSIM_CHECK=1;TOKENSIM_HANG=unload"
                      "hangs-in-check-beside-its-program|TOKENSIM_HANG=check;TOKENSIM_SPAWN=1")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case name)
  foreach(mode_args IN ITEMS "" --check-only)
    string(REGEX REPLACE "^--(.+)" "\\1-" mode "${mode_args}")
    logon_case(${mode}${name} SETTINGS ${case} ARGS ${mode_args} --timeout 1
                              STDOUT [[timed out after 1 s\r\n]] STATUS 3)
    logon_case(${mode}${name}-logged SETTINGS ${case} ARGS ${mode_args} --timeout 1 LOG_FOLDER writable
                              STDOUT [[timed out after 1 s\r\n]] STATUS 3 LOG_LINES "timed out after 1 s")
  endforeach()
endforeach()
# A library that ends the process (ExitProcess gives 4, TerminateProcess 5
# here), at its load, in its check or at its unload after the program's
# line, and one that leaves a program of its own running (which the run
# ends): the same in both modes. NAME|STDOUT|STATUS|SETTING...
foreach(case IN ITEMS "exits-at-load|ended with 0x00000004|3|TOKENSIM_EXIT=load"
                      "terminates-in-check|ended with 0x00000005|3|TOKENSIM_TERMINATE=check"
                      "exits-at-unload|ended with 0x00000004|3|TOKENSIM_CHECK=1;TOKENSIM_EXIT=unload"
                      "terminates-at-unload|ended with 0x00000005|3|TOKENSIM_CHECK=1;TOKENSIM_TERMINATE=unload"
                      "leaves-a-program-running|check ok!|0|TOKENSIM_CHECK=1;TOKENSIM_SPAWN=1")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case name line status)
  foreach(mode_args IN ITEMS "" --check-only)
    string(REGEX REPLACE "^--(.+)" "\\1-" mode "${mode_args}")
    logon_case(${mode}library-${name} SETTINGS ${case} ARGS ${mode_args} LOG_FOLDER writable
                                      STDOUT "${line}\\r\\n" STATUS ${status} LOG_LINES "${line}")
  endforeach()
endforeach()

# A library that ends the process with status 0 in its check, as if all went
# well: the program then exits 0 without its line, which says the library
# cannot be used; the check-only child, which exits 0 only after its report,
# ended before it.
logon_case(library-quits-in-check SETTINGS TOKENSIM_CHECK_QUITS=1 LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2
                            LOG_LINES "library not usable" LIBRARY_LOG "${checked}")
logon_case(check-only-library-quits-in-check SETTINGS TOKENSIM_CHECK_QUITS=1 ARGS --check-only LOG_FOLDER writable
                            STDOUT [[ended with 0x00000000\r\n]] STATUS 3 LOG_LINES "ended with 0x00000000"
                            LIBRARY_LOG "${checked}")

# Options that are not the usage's, or one given twice: a message, the
# usage, a status of its own, and nothing run.
# The usage as the runner prints it: src/logon-usage.txt, in CR LF.
file(READ ${PROJECT_SOURCE_DIR}/src/logon-usage.txt usage)
string(REPLACE "\n" "\\r\\n" usage "${usage}")
# NAME|ARGS|MESSAGE
foreach(case IN ITEMS
        "unknown-option|--bogus|unknown option --bogus" "single-dash|-help|unknown option -help"
        "log-without-folder|--check-only;--log|--log needs a folder"
        "timeout-0|--timeout;0|--timeout needs a number of seconds from 1 to 86400"
        "timeout-fraction|--timeout;1.5|--timeout needs a number of seconds from 1 to 86400"
        "timeout-over-a-day|--timeout;86401|--timeout needs a number of seconds from 1 to 86400"
        "since-without-summary|--since;3|--since, --expect and --needs-a-look go with --summary"
        "expect-without-summary|--expect;C:\\list.txt|--since, --expect and --needs-a-look go with --summary"
        "needs-a-look-without-summary|--check-only;--needs-a-look|--since, --expect and --needs-a-look go with --summary"
        "expect-without-file|--summary;C:\\;--expect|--expect needs a file"
        "summary-and-check-only|--summary;C:\\;--check-only|--summary takes only --since, --expect and --needs-a-look"
        "summary-and-event-log|--summary;C:\\;--event-log|--summary takes only --since, --expect and --needs-a-look"
        "since-negative|--summary;C:\\;--since;-1|--since needs a number of days from 0 to 36500"
        "log-twice|--log;C:\\;--log;C:\\windows|--log given twice"
        "check-only-twice|--check-only;--timeout;5;--check-only|--check-only given twice"
        "timeout-twice|--timeout;5;--timeout;5|--timeout given twice"
        "summary-twice|--summary;C:\\;--summary;C:\\|--summary given twice"
        "since-twice|--summary;C:\\;--since;1;--since;2|--since given twice"
        "event-log-twice|--event-log;--event-log|--event-log given twice"
        "expect-twice|--summary;C:\\;--expect;a.txt;--expect;b.txt|--expect given twice"
        "watch-and-check-only|--watch;--check-only|--watch and --check-only do not go together"
        "check-only-and-watch|--check-only;--log;C:\\;--watch|--watch and --check-only do not go together"
        "summary-and-watch|--summary;C:\\;--watch|--summary takes only --since, --expect and --needs-a-look"
        "watch-twice|--watch;--watch|--watch given twice")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case name)
  list(POP_BACK case message)
  logon_case(usage-${name} ARGS ${case} STDOUT "" STDERR "tokendisk-logon.exe: ${message}\\r\\n${usage}"
                           STATUS 64 LIBRARY_LOG "")
endforeach()

# --help, -h and /? print the usage on standard output and exit 0, wherever
# they stand, before or after a usage error, even as another option's value;
# nothing is run.
foreach(case IN ITEMS "help|--help" "h|-h" "question-mark|/?" "after-run-options|--log;C:\\;--event-log;-h"
                      "in-a-summary|--summary;C:\\;--since;1;/?" "after-an-unknown-option|--bogus;--help"
                      "after-a-bad-value|--timeout;0;--help" "as-a-folder|--log;--help" "twice|/?;--help")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case name)
  logon_case(help-${name} ARGS ${case} STDOUT "${usage}" STATUS 0 LIBRARY_LOG "")
endforeach()

# The log: without --log nothing is written; a trailing backslash names the same folder.
logon_case(no-log-folder    SETTINGS TOKENSIM_CHECK=1 STDOUT "${ok}" STATUS 0)
logon_case(trailing-backslash SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER backslash-ended STDOUT "${ok}" STATUS 0
                            LOG_LINES "check ok!")
# The names come from Windows, not from the environment, which each user
# sets: lies there change neither the line nor the log's name.
logon_case(names-that-lie   SETTINGS TOKENSIM_CHECK=1 USERNAME=admin USERDOMAIN=CORP [[COMPUTERNAME=..\outside]]
                            LOG_FOLDER writable STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!")
# A user's name that no single code page holds, in UTF-8 (Wine names the
# user after the Unix USER).
logon_case(non-ascii-user   SETTINGS TOKENSIM_CHECK=1 USER=Иван-山田 LOG_FOLDER writable STDOUT "${ok}" STATUS 0
                            LOG_LINES "check ok!")
# A folder whose name no single code page holds: the simulated library keeps
# its state beside itself there, and the log names it in UTF-8.
logon_case(non-ascii-folder FOLDER_SUFFIX " Grüße 日本 Ἀθῆναι" LOG_FOLDER writable STDOUT "${enabling}" STATUS 1
                            LOG_LINES "EnableDiskDevice!" LIBRARY_LOG "${enabled}" STATE_WRITTEN)
# Runs at once (users logging on together) each get their line, after the header.
foreach(runs 2 6 20)
  set(lines "")
  foreach(run RANGE 1 ${runs})
    list(APPEND lines "check ok!")
  endforeach()
  logon_case(${runs}-at-once SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER writable AT_ONCE ${runs} STDOUT "${ok}" STATUS 0
                             LOG_LINES ${lines})
endforeach()
# The runner asks for appending and nothing more, when it makes the file and
# when it adds to it, as Wine's server sees it. (A chattr +a file cannot
# stand in for an append-only share: Wine's server opens every file
# read-write, and fails on it.)
logon_case(asks-append-only SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER writable AT_ONCE 2 OWN_SERVER TRACE_ACCESS
                            STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!" "check ok!")
# The computer's name, as Wine makes it from the Unix host's (in capitals,
# at most 15 characters, a space or a letter outside ASCII as _), made a
# file's name: no character that Windows refuses there, no device's name.
# HOSTNAME|COMPUTER
foreach(names IN ITEMS [[pc-01|PC-01]] [[a/b:c*d|A_B_C_D]] [[p?"<>|q|P_____Q]] [[nul|_NUL]] [[com1.corp|_COM1]]
                       [[lpt9|_LPT9]] [[com0|_COM0]] [[console|CONSOLE]] "tab\tin|TAB_IN")
  string(REGEX MATCH "^(.*)[|]([^|]*)$" names "${names}")
  string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" case_name)
  logon_case(computer-${case_name} SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER writable OWN_SERVER HOSTNAME "${CMAKE_MATCH_1}"
                                   COMPUTER "${CMAKE_MATCH_2}" STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!")
endforeach()
# A log that cannot be written costs nothing else: same output and status,
# one line on standard error, and no folder made.
set(cannot_append "tokendisk-logon.exe: cannot append to \"@LOG@\":")
logon_case(log-folder-missing SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER missing STDOUT "${ok}" STATUS 0
                            STDERR "${cannot_append} no such folder\\r\\n")
logon_case(log-folder-is-a-file LOG_FOLDER a-file STDOUT "${enabling}" STATUS 1
                            STDERR "${cannot_append} no such folder\\r\\n")
logon_case(log-is-a-folder  SETTINGS TOKENSIM_REFUSE_LOAD=1 LOG_FOLDER log-is-a-folder STDOUT "${not_usable}" STATUS 2
                            STDERR "${cannot_append} access denied\\r\\n")
logon_case(full-disk        SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER full-disk STDOUT "${ok}" STATUS 0
                            STDERR "${cannot_append} disk full\\r\\n")

# --event-log: one event a run, from the source tokendisk, with the log or
# alone. Each case names the events that each run writes, in order: the
# type and the ID of its outcome, then the log line's fields as its strings
# (or the strings given). Wine shows the SID's address only, so a case sees
# that a SID was passed, never which: that, an event that Windows refuses
# (Wine's ReportEventW always succeeds) and the texts Event Viewer shows
# are not tested here.
# Every outcome of both modes, the two IDs of a run that could not append
# its line (the run's, then the Warning that names the folder and why), and
# none without --event-log.
set(not_written "${cannot_append} no such folder\\r\\n")
logon_case(event-check-ok   SETTINGS TOKENSIM_CHECK=1 ARGS --event-log LOG_FOLDER writable STDOUT "${ok}" STATUS 0
                            LOG_LINES "check ok!" EVENTS "information 100")
logon_case(event-enabling   ARGS --event-log LOG_FOLDER writable STDOUT "${enabling}" STATUS 1
                            LOG_LINES "EnableDiskDevice!" EVENTS "warning 101")
logon_case(event-not-usable SETTINGS TOKENSIM_REFUSE_LOAD=1 ARGS --event-log LOG_FOLDER writable
                            STDOUT "${not_usable}" STATUS 2 LOG_LINES "library not usable" EVENTS "error 103")
logon_case(event-no-library NO_LIBRARY ARGS --event-log STDOUT "${not_usable}" STATUS 2 EVENTS "error 103")
logon_case(event-exe-missing NO_EXE ARGS --event-log LOG_FOLDER writable STDOUT "${exe_missing}" STATUS 2
                            LOG_LINES "tokendisk.exe missing" EVENTS "error 104")
logon_case(event-timed-out  SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made ARGS --event-log --timeout 1
                            LOG_FOLDER writable STDOUT [[timed out after 1 s\r\n]] STATUS 3
                            LOG_LINES "timed out after 1 s" EVENTS "error 105")
logon_case(event-ended-with SETTINGS TOKENSIM_CHECK=0 TOKENSIM_ENABLE_ABORT=1 ARGS --event-log LOG_FOLDER writable
                            STDOUT [[ended with 0x00000003\r\n]] STATUS 3 LOG_LINES "ended with 0x00000003"
                            EVENTS "error 106")
# Without --log: the event alone, and the log folder left as it was.
logon_case(event-alone      ARGS --event-log STDOUT "${enabling}" STATUS 1 EVENTS "warning 101")
logon_case(event-alone-check-only-ok SETTINGS TOKENSIM_CHECK=1 ARGS --check-only --event-log STDOUT "${ok}" STATUS 0
                            EVENTS "information 100")
logon_case(event-check-only-disabled ARGS --event-log --check-only LOG_FOLDER writable STDOUT "${disabled}" STATUS 1
                            LOG_LINES "disk device disabled" EVENTS "warning 102")
logon_case(event-check-only-not-usable SETTINGS TOKENSIM_REFUSE_LOAD=1 ARGS --check-only --event-log
                            LOG_FOLDER writable STDOUT "${not_usable}" STATUS 2 LOG_LINES "library not usable"
                            EVENTS "error 103")
logon_case(event-check-only-timed-out SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made ARGS --check-only --timeout 1 --event-log
                            LOG_FOLDER writable STDOUT [[timed out after 1 s\r\n]] STATUS 3
                            LOG_LINES "timed out after 1 s" EVENTS "error 105")
logon_case(event-log-folder-missing SETTINGS TOKENSIM_CHECK=1 ARGS --event-log LOG_FOLDER missing STDOUT "${ok}"
                            STATUS 0 STDERR "${not_written}"
                            EVENTS "information 100" "warning 110|@FOLDER@|no such folder")
logon_case(event-check-only-full-disk ARGS --check-only --event-log LOG_FOLDER full-disk STDOUT "${disabled}" STATUS 1
                            STDERR "${cannot_append} disk full\\r\\n"
                            EVENTS "warning 102" "warning 110|@FOLDER@|disk full")
# A folder longer than an event's string holds: the event keeps its start
# and its end, and never half of a character beyond U+FFFF.
foreach(kind long-missing long-pairs)
  logon_case(event-${kind}-folder SETTINGS TOKENSIM_CHECK=1 ARGS --event-log LOG_FOLDER ${kind} STDOUT "${ok}"
                            STATUS 0 STDERR "${not_written}"
                            EVENTS "information 100" "warning 110|@FOLDER@|no such folder")
endforeach()
logon_case(log-folder-missing-without-event-log SETTINGS TOKENSIM_CHECK=1 LOG_FOLDER missing STDOUT "${ok}" STATUS 0
                            STDERR "${not_written}" EVENTS none)

# --watch: the plain run at start, then one more each time devices arrive
# (tests/device-change.c sends the arrivals as Windows does), each run an
# ordinary run with its line, log line and event. The watcher ends as a
# log-off ends it (killed), after the steps. A burst is one run once it has
# been quiet for 2 s, and runs start at most every 10 s, counted from the
# last run's start: a case that shows that no other run comes waits 12 s
# from the moment the last run is seen in its check (its start, or later),
# and its library log holds no check more.
# The start-up run is the plain run, which enables.
logon_case(watch-start-up   ARGS --watch --event-log LOG_FOLDER writable WATCH "runs 1"
                            STDOUT "${enabling}" STATUS 1 LOG_LINES "EnableDiskDevice!" EVENTS "warning 101"
                            LIBRARY_LOG "${enabled}" STATE_WRITTEN)
logon_case(watch-one-arrival SETTINGS TOKENSIM_CHECK=1 ARGS --watch --event-log LOG_FOLDER writable
                            WATCH "runs 1" "arrival 1" "runs 2" STDOUT "${ok}${ok}" STATUS 0
                            LOG_LINES "check ok!" "check ok!" EVENTS "information 100" "information 100"
                            LIBRARY_LOG "${checked} ${checked}")
# Ten arrivals, in two senders' bursts under 2 s apart, once the floor has
# passed: one run.
logon_case(watch-burst      SETTINGS TOKENSIM_CHECK=1 ARGS --watch LOG_FOLDER writable
                            WATCH "checks 1" "sleep 10" "runs 1" "arrival 5" "arrival 5" "checks 2" "sleep 12" "runs 2"
                            STDOUT "${ok}${ok}" STATUS 0 LOG_LINES "check ok!" "check ok!"
                            LIBRARY_LOG "${checked} ${checked}")
# Arrivals during a slow run (its check waits for the file go) give one run
# after it, never one beside it, even once the floor has passed.
logon_case(watch-arrival-during-a-run SETTINGS TOKENSIM_CHECK=1 TOKENSIM_WAIT_FOR=go ARGS --watch LOG_FOLDER writable
                            WATCH "checks 1" "arrival 1" "alone 4" "arrival 3" "alone 9" "make go" "checks 2" "alone 12" "runs 2"
                            STDOUT "${ok}${ok}" STATUS 0 LOG_LINES "check ok!" "check ok!"
                            LIBRARY_LOG "${checked} ${checked}")
# A stream of arrivals that never goes quiet for 12 s: a run 10 s after its
# first arrival, the next 10 s after that run, for what came since.
logon_case(watch-stream     SETTINGS TOKENSIM_CHECK=1 ARGS --watch LOG_FOLDER writable
                            WATCH "runs 1" "arrival 24 500" "checks 3" "sleep 12" "runs 3"
                            STDOUT "${ok}${ok}${ok}" STATUS 0 LOG_LINES "check ok!" "check ok!" "check ok!"
                            LIBRARY_LOG "${checked} ${checked} ${checked}")
logon_case(watch-removal    SETTINGS TOKENSIM_CHECK=1 ARGS --watch LOG_FOLDER writable
                            WATCH "runs 1" "removal 3" "sleep 11" STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!"
                            LIBRARY_LOG "${checked}")
# A second watcher in the session runs nothing and says so; the first goes on.
logon_case(watch-second-watcher SETTINGS TOKENSIM_CHECK=1 ARGS --watch LOG_FOLDER writable
                            WATCH "runs 1" "second 4 already watching in this session" "arrival 1" "runs 2"
                            STDOUT "${ok}${ok}" STATUS 0 LOG_LINES "check ok!" "check ok!")
# A library that hangs: each run ends at the time limit, and the next arrival gets its run.
logon_case(watch-library-hangs SETTINGS TOKENSIM_HANG=check ARGS --watch --timeout 1 --event-log LOG_FOLDER writable
                            WATCH "runs 1" "arrival 1" "runs 2" STDOUT [[timed out after 1 s\r\ntimed out after 1 s\r\n]]
                            STATUS 3 LOG_LINES "timed out after 1 s" "timed out after 1 s"
                            EVENTS "error 105" "error 105")
# Its window closed during a run: the run ends with its line, then the watcher, with the run's status.
logon_case(watch-closed-in-a-run SETTINGS TOKENSIM_CHECK=1 TOKENSIM_WAIT_FOR=go ARGS --watch LOG_FOLDER writable
                            WATCH "checks 1" "close" "sleep 1" "make go" STDOUT "${ok}" STATUS 0 LOG_LINES "check ok!")
# Killed in a run (a log-off): the run's program ends with it, and no line is written.
logon_case(watch-killed-in-a-run SETTINGS TOKENSIM_WAIT_FOR=C:\\never-made ARGS --watch LOG_FOLDER writable
                            WATCH "checks 1" STDOUT "" STATUS 0 LIBRARY_LOG "${checked}")
