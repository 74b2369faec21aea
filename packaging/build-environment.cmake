# tokendisk_note_environment(FILE): adds to FILE, one "NAME=VALUE" a line,
# each variable of build-environment.txt that is set now and not empty (cpack
# itself sets DESTDIR empty), unless FILE has that line already. A
# backslash in a value is written \\, a line end \n, so that a value is one
# line. As a script it does the same:
#   cmake -DFILE=... -P build-environment.cmake
include(${CMAKE_CURRENT_LIST_DIR}/tables.cmake)

function(tokendisk_note_environment file)
  table_rows(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build-environment.txt names NAME)
  set(noted "")
  if(EXISTS ${file})
    file(READ ${file} noted)
  endif()
  foreach(name IN LISTS names)
    if(NOT "$ENV{${name}}" STREQUAL "")
      string(REPLACE "\\" "\\\\" value "$ENV{${name}}")
      string(REPLACE "\n" "\\n" value "${value}")
      string(FIND "\n${noted}" "\n${name}=${value}\n" at)
      if(at EQUAL -1)
        string(APPEND noted "${name}=${value}\n")
      endif()
    endif()
  endforeach()
  file(WRITE ${file} "${noted}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tokendisk_note_environment(${FILE})
endif()
