# Reads packaging/debian-packages.txt, the one list of the Debian packages.
include(${CMAKE_CURRENT_LIST_DIR}/tables.cmake)

# debian_packages(USE OUT): the packages that USE (build, test, verify,
# record) needs.
function(debian_packages use out)
  table_rows(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian-packages.txt rows PACKAGE NEEDED-BY SHOWN-BY)
  set(packages "")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    list(GET fields 0 package)
    list(GET fields 1 needed_by)
    list(GET fields 2 shown_by)
    if(",${needed_by}," MATCHES ",${use},")
      list(APPEND packages ${package})
      set(debian_package_${package} ${shown_by} PARENT_SCOPE)
    endif()
  endforeach()
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

# debian_packages_missing(USE OUT): those of them that are not there, by the
# command or module that shows each; a library only where dpkg-query is.
function(debian_packages_missing use out)
  debian_packages(${use} packages)
  find_program(dpkg_query dpkg-query)
  set(missing "")
  foreach(package IN LISTS packages)
    set(shown_by ${debian_package_${package}})
    # A MATCHES that fails resets CMAKE_MATCH_<n> too: the group is used at once.
    if(shown_by MATCHES "^python3:(.*)")
      execute_process(COMMAND /usr/bin/python3 -c "import ${CMAKE_MATCH_1}"
                      RESULT_VARIABLE absent OUTPUT_QUIET ERROR_QUIET)
    elseif(shown_by STREQUAL "-")
      set(absent 0)
      if(dpkg_query)
        execute_process(COMMAND ${dpkg_query} -W -f=\${Status} ${package}
                        OUTPUT_VARIABLE status ERROR_QUIET)
        if(NOT status MATCHES "^install ok installed")  # once an architecture
          set(absent 1)
        endif()
      endif()
    else()
      unset(found)  # find_program(NO_CACHE) searches no more while its variable holds a path
      find_program(found ${shown_by} NO_CACHE)
      set(absent 0)
      if(NOT found)
        set(absent 1)
      endif()
    endif()
    if(NOT absent EQUAL 0)
      list(APPEND missing ${package})
    endif()
  endforeach()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()
