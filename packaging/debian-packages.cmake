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

# debian_packages_query(PACKAGE...): asks this machine's dpkg-query, in one
# call, about each PACKAGE not asked about yet (a call a package was half of
# a cpack's time). Sets, in the caller's scope, debian_asked_<PACKAGE>, and
# when dpkg knows the package, debian_status_<PACKAGE> and
# debian_version_<PACKAGE>: those of the first architecture that it lists, as
# a call for the package alone gives them. ${binary:Package} names each line,
# so that an architecture's line and a package that is not there stay apart.
# Without dpkg-query it knows none.
function(debian_packages_query)
  set(asked "")
  foreach(package IN LISTS ARGN)
    if(NOT debian_asked_${package})
      list(APPEND asked ${package})
      set(debian_asked_${package} TRUE PARENT_SCOPE)
    endif()
  endforeach()
  find_program(dpkg_query dpkg-query)
  if(NOT asked OR NOT dpkg_query)
    return()
  endif()
  execute_process(COMMAND ${dpkg_query} --show "--showformat=\${binary:Package}\t\${Status}\t\${Version}\n" -- ${asked}
                  OUTPUT_VARIABLE lines ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${lines}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^\t]+)\t([^\t]*)\t([^\t]*)$")
      continue()
    endif()
    set(package "${CMAKE_MATCH_1}")
    set(status "${CMAKE_MATCH_2}")
    set(version "${CMAKE_MATCH_3}")
    string(REGEX REPLACE ":.*" "" bare "${package}")  # a package of several architectures is NAME:ARCH
    foreach(name IN ITEMS ${package} ${bare})
      list(FIND asked ${name} at)
      if(NOT at EQUAL -1 AND NOT DEFINED debian_version_${name})
        set(debian_status_${name} "${status}")
        set(debian_version_${name} "${version}")
        set(debian_status_${name} "${status}" PARENT_SCOPE)
        set(debian_version_${name} "${version}" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()

# debian_packages_missing(USE OUT): those of them that are not there, by the
# command or module that shows each; a library only where dpkg-query is.
function(debian_packages_missing use out)
  debian_packages(${use} packages)
  set(libraries "")
  foreach(package IN LISTS packages)
    if(debian_package_${package} STREQUAL "-")
      list(APPEND libraries ${package})
    endif()
  endforeach()
  debian_packages_query(${libraries})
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
      if(dpkg_query AND NOT debian_status_${package} MATCHES "^install ok installed")
        set(absent 1)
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
