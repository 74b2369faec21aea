# table_rows(PATH OUT FIELD...): the rows of the whitespace table at PATH as
# packaging/tables.py reads them, the one reader of the tables; OUT holds one
# item a row, its fields apart by tabs. Stops with the reader's own message at
# a line that it refuses, so that CMake, scripts/setup.sh and the verifier
# give one verdict on every line.
include_guard(GLOBAL)
set(tables_reader ${CMAKE_CURRENT_LIST_DIR}/tables.py)
# Debian's own interpreter where there is one; elsewhere (the Windows builds)
# the Python 3 on PATH.
find_program(tables_python python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CACHE)
if(NOT tables_python)
  find_program(tables_python NAMES python3 python NO_CACHE)
endif()

function(table_rows path out)
  if(NOT tables_python)
    message(FATAL_ERROR "Reading ${path} needs Python 3 (python3 or python on PATH)")
  endif()
  execute_process(COMMAND ${tables_python} ${tables_reader} ${path} ${ARGN}
                  OUTPUT_VARIABLE rows ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(STRIP "${problem}" problem)
    if(NOT problem)
      set(problem "${tables_python} ${tables_reader} ${path}: ${status}")
    endif()
    message(FATAL_ERROR "${problem}")
  endif()
  string(REGEX REPLACE "\n$" "" rows "${rows}")
  string(REPLACE "\n" ";" rows "${rows}")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()
