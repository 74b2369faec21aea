# tokendisk_require_up_to_date(NINJA BUILD_DIR): stops with an error when
# building BUILD_DIR would do anything, so that an install, and so a release
# file, is never an older build than the sources it is made from (and than
# the commit its build record names). Run at install time, before anything
# is installed; it builds nothing itself.
function(tokendisk_require_up_to_date ninja build_dir)
  execute_process(COMMAND ${ninja} -C ${build_dir} -n
                  OUTPUT_VARIABLE plan ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(status EQUAL 0 AND plan MATCHES "\nninja: no work to do\\.\n$")
    return()
  endif()
  string(REGEX MATCHALL "\n\\[[0-9]+/[0-9]+\\] [^\n]*" steps "${plan}")
  list(SUBLIST steps 0 5 steps)
  string(REPLACE ";" "" steps "${steps}")
  message(FATAL_ERROR "The build tree ${build_dir} is not up to date with its sources; "
    "build it first (cmake --build ${build_dir}), or make the release in one step with "
    "cmake --workflow --preset release. Building would run:${steps}${problem}")
endfunction()
