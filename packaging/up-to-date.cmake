# tokendisk_build_plan(NINJA BUILD_DIR OUT): OUT is empty when building
# BUILD_DIR would do nothing, else the first steps it would run (or Ninja's
# complaint). Only Ninja can tell without building: `ninja -n` prints
# "ninja: no work to do." for an up-to-date tree and "Re-running CMake..." for
# a changed CMakeLists.txt, without running it. CPack 3.25 builds nothing
# itself with Ninja (its preinstall target is the Makefiles' alone): before
# this check, cpack after a commit packaged the old build under a record that
# named the new commit.
function(tokendisk_build_plan ninja build_dir out)
  execute_process(COMMAND ${ninja} -C ${build_dir} -n
                  OUTPUT_VARIABLE plan ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(status EQUAL 0 AND plan MATCHES "\nninja: no work to do\\.\n$")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "\n\\[[0-9]+/[0-9]+\\] [^\n]*" steps "${plan}")
  list(SUBLIST steps 0 5 steps)
  string(REPLACE ";" "" steps "${steps}")
  set(${out} "${steps}${problem}\n(ninja -n: ${status})" PARENT_SCOPE)
endfunction()

# tokendisk_require_up_to_date(NINJA BUILD_DIR): stops with an error when
# building BUILD_DIR would do anything, so that an install, and so a release
# file, is never an older build than the sources it is made from (and than
# the commit its build record names). Run at install time, before anything
# is installed; it builds nothing itself.
function(tokendisk_require_up_to_date ninja build_dir)
  tokendisk_build_plan(${ninja} ${build_dir} steps)
  if(NOT steps)
    return()
  endif()
  message(FATAL_ERROR "The build tree ${build_dir} is not up to date with its sources; "
    "build it first (cmake --build ${build_dir}), or make the release in one step with "
    "cmake --workflow --preset release. Building would run:${steps}")
endfunction()

# As a script, for ctest's first fixture: one line that says whether the
# build tree BUILD_DIR is up to date, and BUILD_COMMAND when it is not.
#   cmake -DNINJA=... -DBUILD_DIR=... -DBUILD_COMMAND=... -P up-to-date.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tokendisk_build_plan(${NINJA} ${BUILD_DIR} steps)
  if(steps)
    message(NOTICE "The build is older than its sources, tests or drivers: run ${BUILD_COMMAND}")
  else()
    message(NOTICE "The build is up to date")
  endif()
endif()
