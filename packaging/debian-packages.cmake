# Reads packaging/debian-packages.txt, the one list of the Debian packages.

# debian_packages(USE OUT): the packages that USE (build, test, verify,
# record) needs.
function(debian_packages use out)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian-packages.txt lines REGEX "^[^#]")
  set(packages "")
  foreach(line IN LISTS lines)
    # Fields apart by blanks or tabs, as scripts/setup.sh and
    # scripts/verify-release.sh read them; no line is skipped unseen.
    string(STRIP "${line}" entry)
    string(REGEX REPLACE "[ \t]+" ";" fields "${entry}")
    list(LENGTH fields count)
    if(entry MATCHES "^#")
      continue()
    elseif(NOT count EQUAL 3)
      message(FATAL_ERROR "packaging/debian-packages.txt: not PACKAGE NEEDED-BY SHOWN-BY: ${line}")
    endif()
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
      unset(found)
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
