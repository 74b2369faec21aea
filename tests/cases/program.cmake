# tokendisk_case(NAME [BESIDE|ON_PATH|IN_CWD|IN_SYSTEM32|IN_SYSWOW64 library...]
#                [SETTINGS NAME=VALUE...] [RUNS n] [STDOUT_MODE capture|closed|full]
#                [ARGS arg...] [STDOUT text] [LOG words] [STATUS n] [PREFIXES name...])
# A library is a file, "text" or "empty"; the simulated library's settings
# are in tokendisk-reference.md. Without a place for it there is no library. IN_SYSTEM32
# and IN_SYSWOW64 are the prefix's C:\windows\system32 and syswow64.
# Each case runs in each of PREFIXES (default: all), against the built file
# and against a signed copy of it, as PREFIX/unsigned/NAME and PREFIX/signed/NAME.
function(tokendisk_case name)
  set(values BESIDE ON_PATH IN_CWD IN_SYSTEM32 IN_SYSWOW64 RUNS STDOUT_MODE STDOUT LOG STATUS)
  cmake_parse_arguments(PARSE_ARGV 1 case "" "${values}" "SETTINGS;ARGS;PREFIXES")
  set(options --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  driver_options(${values})
  foreach(setting IN LISTS case_SETTINGS)
    list(APPEND options --setting ${setting})
  endforeach()
  foreach(arg IN LISTS case_ARGS)  # one option each, so that an empty one stays
    list(APPEND options "--arg=${arg}")
  endforeach()
  if(NOT DEFINED case_PREFIXES)
    set(case_PREFIXES ${case_prefixes})
  endif()
  foreach(prefix IN LISTS case_PREFIXES)
    foreach(build unsigned signed)
      set(test ${prefix}/${build}/${name})
      case_test(${test} ${prefix} 60 run-case.sh ${options} --exe ${exe_${build}})
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${fixtures_${build}})
      # A library in a system folder is seen by every case of the prefix that
      # searches past its own folder: such a case runs while no other test runs.
      if(DEFINED case_IN_SYSTEM32 OR DEFINED case_IN_SYSWOW64)
        set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
      endif()
    endforeach()
  endforeach()
endfunction()

# What the check gives: 0 means "not enabled", any other 32-bit value "passed".
tokendisk_case(check-1           BESIDE ${full} SETTINGS TOKENSIM_CHECK=1          STDOUT "${ok}" LOG "${checked}")
tokendisk_case(check-2           BESIDE ${full} SETTINGS TOKENSIM_CHECK=2          STDOUT "${ok}" LOG "${checked}")
tokendisk_case(check-minus-1     BESIDE ${full} SETTINGS TOKENSIM_CHECK=-1         STDOUT "${ok}" LOG "${checked}")
tokendisk_case(check-0x100       BESIDE ${full} SETTINGS TOKENSIM_CHECK=0x100      STDOUT "${ok}" LOG "${checked}")
tokendisk_case(check-0x80000000  BESIDE ${full} SETTINGS TOKENSIM_CHECK=0x80000000 STDOUT "${ok}" LOG "${checked}")
tokendisk_case(check-0-enable-1  BESIDE ${full} SETTINGS TOKENSIM_CHECK=0 TOKENSIM_ENABLE=1  STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(check-0-enable-0  BESIDE ${full} SETTINGS TOKENSIM_CHECK=0 TOKENSIM_ENABLE=0  STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(check-0-enable-minus-1 BESIDE ${full} SETTINGS TOKENSIM_CHECK=0 TOKENSIM_ENABLE=-1 STDOUT "${enabling}" LOG "${enabled}")
# The line is out before the library's code runs, even when that code ends the process.
tokendisk_case(enable-ends-process BESIDE ${full} SETTINGS TOKENSIM_CHECK=0 TOKENSIM_ENABLE_ABORT=1
               STDOUT "${enabling}" LOG "${enabled}" STATUS 3)
# The simulated token starts disabled and stays enabled: each run asks afresh.
tokendisk_case(two-runs          BESIDE ${full} RUNS 2 STDOUT "${enabling}${ok}" LOG "${enabled} ${checked}")

# Arguments are ignored, whatever they are.
tokendisk_case(args-empty        BESIDE ${full} ARGS "" ""                     STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(args-quotes       BESIDE ${full} ARGS "\"" "a \"b\" c" "'" "\\\"" STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(args-spaces       BESIDE ${full} ARGS "a b" "  " " x "          STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(args-non-ascii    BESIDE ${full} ARGS "Grüße" "日本語" "€"       STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(args-long         BESIDE ${full} ARGS "${long_argument}"        STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(args-options      BESIDE ${full} ARGS /? --help -h --version %PATH% STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(args-many         BESIDE ${full} ARGS 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20
                                                                               STDOUT "${enabling}" LOG "${enabled}")

# Missing, broken or hostile libraries: silent, exit 0, none of their entry points called.
tokendisk_case(no-library                                                      STDOUT "" LOG "")
tokendisk_case(lacks-enable      BESIDE ${check_only} SETTINGS TOKENSIM_CHECK=0 STDOUT "" LOG "load")
tokendisk_case(lacks-check       BESIDE ${enable_only}                          STDOUT "" LOG "load")
tokendisk_case(decorated-names   BESIDE ${decorated}                            STDOUT "" LOG "load")
tokendisk_case(64-bit-library    BESIDE ${x86_64}                               STDOUT "" LOG "")
tokendisk_case(not-a-library     BESIDE text                                    STDOUT "" LOG "")
tokendisk_case(zero-byte-library BESIDE empty                                   STDOUT "" LOG "")
tokendisk_case(refuses-to-load   BESIDE ${full} SETTINGS TOKENSIM_REFUSE_LOAD=1 STDOUT "" LOG "load")

# Where the library is looked for: beside the .exe first, then PATH, never the working directory.
tokendisk_case(found-on-path     ON_PATH ${full}                                STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(beside-before-path BESIDE ${full} ON_PATH ${check_only}          STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(planted-in-cwd    IN_CWD ${full}                                 STDOUT "" LOG "")
tokendisk_case(planted-in-cwd-and-on-path IN_CWD ${decorated} ON_PATH ${full}   STDOUT "${enabling}" LOG "${enabled}")
# A 64-bit library beside the program ends the search on 32-bit Wine, not on 64-bit Wine.
tokendisk_case(64-bit-beside-32-bit-on-path PREFIXES win32 BESIDE ${x86_64} ON_PATH ${full} STDOUT "" LOG "")
tokendisk_case(64-bit-beside-32-bit-on-path PREFIXES win64 BESIDE ${x86_64} ON_PATH ${full}
                                                                                STDOUT "${enabling}" LOG "${enabled}")
# The system folder: System32 on 32-bit Windows, SysWOW64 for this 32-bit program
# on 64-bit Windows, where System32 holds 64-bit libraries that it never loads.
tokendisk_case(in-system32       PREFIXES win32 IN_SYSTEM32 ${full}              STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(system-before-path PREFIXES win32 IN_SYSTEM32 ${full} ON_PATH ${check_only}
                                                                                STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(in-syswow64       PREFIXES win64 IN_SYSWOW64 ${full} IN_SYSTEM32 ${x86_64}
                                                                                STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(system-before-path PREFIXES win64 IN_SYSWOW64 ${full} ON_PATH ${check_only}
                                                                                STDOUT "${enabling}" LOG "${enabled}")
tokendisk_case(only-64-bit-in-system32 PREFIXES win64 IN_SYSTEM32 ${x86_64}     STDOUT "" LOG "")
tokendisk_case(beside-before-syswow64 PREFIXES win64 BESIDE ${full} IN_SYSWOW64 ${check_only}
                                                                                STDOUT "${enabling}" LOG "${enabled}")

# The library's code runs with critical-error dialogs turned off, and no other error-mode flag.
tokendisk_case(no-error-dialogs  BESIDE ${full} SETTINGS TOKENSIM_LOG_ERROR_MODE=1 STDOUT "${enabling}"
                                 LOG "load error-mode=0x1 CheckDiskDevice EnableDiskDevice")

# Standard output that cannot be written changes nothing else.
tokendisk_case(stdout-closed     BESIDE ${full} STDOUT_MODE closed LOG "${enabled}")
tokendisk_case(stdout-full       BESIDE ${full} STDOUT_MODE full   LOG "${enabled}")
tokendisk_case(stdout-full-check-ok BESIDE ${full} STDOUT_MODE full SETTINGS TOKENSIM_CHECK=1 LOG "${checked}")
