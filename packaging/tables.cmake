# table_rows(PATH OUT FIELD...): the rows of the whitespace table at PATH as
# packaging/tables.py reads them, the one reader of the tables; OUT holds one
# item a row, its fields apart by tabs. Stops with the reader's own message at
# a line that it refuses, so that CMake, scripts/setup.sh and the verifier
# give one verdict on every line.
include_guard(GLOBAL)
set(tables_reader ${CMAKE_CURRENT_LIST_DIR}/tables.py)

function(table_rows path out)
  execute_process(COMMAND /usr/bin/python3 ${tables_reader} ${path} ${ARGN}
                  OUTPUT_VARIABLE rows ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(STRIP "${problem}" problem)
    if(NOT problem)
      set(problem "/usr/bin/python3 ${tables_reader} ${path}: ${status}")
    endif()
    message(FATAL_ERROR "${problem}")
  endif()
  string(REGEX REPLACE "\n$" "" rows "${rows}")
  string(REPLACE "\n" ";" rows "${rows}")
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()
