# Reads packaging/shipped-files.txt, the one list of what the release ships,
# and derives from it the install rules and the package's components.
# As a script it only reads and checks a list:
#   cmake -DLIST=... -P shipped-files.cmake
cmake_policy(VERSION 3.25)  # in a script too
include(${CMAKE_CURRENT_LIST_DIR}/tables.cmake)

# The names that need not start with "tokendisk-": the program's, which
# administrators run by name, and the simulated library's, which is the
# vendor's name and lies in a folder of its own.
set(shipped_names_without_prefix tokendisk.exe simulator/QuenCsp11_T820.dll)

# shipped_files(LIST): reads and checks LIST, stopping at a line it refuses.
# Sets, one item a file in the list's order: shipped_sources, shipped_names,
# shipped_places (zip, msi or zip,msi), shipped_guids (- for the ZIP's
# alone), shipped_signed (signed or -) and shipped_ids (the package's
# component and file Id).
function(shipped_files list)
  table_rows(${list} rows SOURCE SHIPS-AS IN GUID SIGNED)
  foreach(field sources names places guids signed ids lowercase_names lowercase_folders)
    set(${field} "")
  endforeach()
  string(REPEAT "[0-9A-F]" 4 hex4)
  set(guid_pattern "^${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}$")
  foreach(row IN LISTS rows)
    string(REPLACE "\t" ";" fields "${row}")
    string(REPLACE "\t" "  " line "${row}")
    list(GET fields 0 source)
    list(GET fields 1 name)
    list(GET fields 2 place)
    list(GET fields 3 guid)
    list(GET fields 4 sign)
    string(TOLOWER ${name} lowercase_name)
    string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" id ${name})
    # Each folder the name is in, "a" and "a/b" for "a/b/c", in small letters.
    string(REGEX MATCHALL "[^/]+/" parts "${lowercase_name}")
    set(folders "")
    set(folder "")
    foreach(part IN LISTS parts)
      string(APPEND folder ${part})
      string(REGEX REPLACE "/$" "" folder_name ${folder})
      list(APPEND folders ${folder_name})
    endforeach()
    set(folder_of_another_name FALSE)
    foreach(folder_name IN LISTS folders)
      if(folder_name IN_LIST lowercase_names)
        set(folder_of_another_name TRUE)
      endif()
    endforeach()
    set(fault "")
    if(source MATCHES "^/|^[A-Za-z]:|\\\\|(^|/)\\.\\.(/|$)")
      set(fault "a SOURCE inside the sources: a target's name or a path from the top of the tree")
    # Windows drops a name's trailing dots (a "." part is its folder), and a
    # device's name, with any extension, is the device wherever it is.
    elseif(NOT name MATCHES "^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$" OR name MATCHES "\\.(/|$)"
           OR lowercase_name MATCHES "(^|/)(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\.[^/]*)?(/|$)")
      set(fault "a name of letters, digits, \".\", \"_\" and \"-\", with \"/\" between folders, "
                "no part of it ending with \".\" or named as a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9)")
    elseif(NOT name MATCHES "^tokendisk-" AND NOT name IN_LIST shipped_names_without_prefix)
      set(fault "a name that starts with \"tokendisk-\", which no vendor's file has")
    elseif(lowercase_name IN_LIST lowercase_names OR lowercase_name IN_LIST lowercase_folders OR folder_of_another_name)
      set(fault "a name that no other line has in any letter case, as a file's or a folder's")
    elseif(NOT place MATCHES "^(zip|msi|zip,msi)$")
      set(fault "zip, msi or zip,msi")
    elseif(place STREQUAL "zip" AND NOT guid STREQUAL "-")
      set(fault "no GUID (-) for a file that only the ZIP holds")
    elseif(NOT place STREQUAL "zip" AND NOT guid MATCHES "${guid_pattern}")
      set(fault "a GUID in capitals for a file in the package")
    elseif(NOT place STREQUAL "zip" AND guid IN_LIST guids)
      set(fault "a GUID of its own")
    elseif(NOT sign MATCHES "^(signed|-)$")
      set(fault "signed or - for SIGNED")
    elseif(sign STREQUAL "signed" AND NOT name MATCHES "\\.exe$")
      set(fault "a program (.exe) for a signed file")
    elseif(NOT place STREQUAL "zip" AND name MATCHES "/")
      set(fault "a name without a folder for a file in the package, which installs into one")
    elseif(NOT place STREQUAL "zip" AND id IN_LIST ids)
      set(fault "a name that gives the package another Id than ${id}")
    endif()
    if(fault)
      message(FATAL_ERROR "${list}: needs ${fault}: ${line}")
    endif()
    list(APPEND sources ${source})
    list(APPEND names ${name})
    list(APPEND places ${place})
    list(APPEND guids ${guid})
    list(APPEND signed ${sign})
    list(APPEND ids ${id})
    list(APPEND lowercase_names ${lowercase_name})
    list(APPEND lowercase_folders ${folders})
  endforeach()
  foreach(field sources names places guids signed ids)
    set(shipped_${field} ${${field}} PARENT_SCOPE)
  endforeach()
endfunction()

# shipped_files_install(): the install rules for the files that
# shipped_files() read, in its order. A target installs as a program, a file
# of the sources as a plain file. Sets shipped_origins: each file as built
# (a generator expression for a target) or in the sources.
function(shipped_files_install)
  set(origins "")
  foreach(source name IN ZIP_LISTS shipped_sources shipped_names)
    get_filename_component(folder ${name} DIRECTORY)
    get_filename_component(file_name ${name} NAME)
    if(NOT folder)
      set(folder .)
    endif()
    if(TARGET ${source})
      install(PROGRAMS $<TARGET_FILE:${source}> DESTINATION ${folder} RENAME ${file_name})
      list(APPEND origins $<TARGET_FILE:${source}>)
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${source} AND NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${source})
      install(FILES ${source} DESTINATION ${folder} RENAME ${file_name})
      list(APPEND origins ${PROJECT_SOURCE_DIR}/${source})
    else()
      message(FATAL_ERROR "packaging/shipped-files.txt: ${source}, shipped as ${name}, "
                          "is neither a target of this project nor a file of its sources")
    endif()
  endforeach()
  set(shipped_origins ${origins} PARENT_SCOPE)
endfunction()

# shipped_package_includes(DIR): writes the package's components and their
# references, which packaging/tokendisk.wxs includes, into DIR.
function(shipped_package_includes dir)
  set(made_from "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Made from packaging/shipped-files.txt. -->\n<Include>\n")
  set(components "${made_from}")
  set(references "${made_from}")
  foreach(name place guid id IN ZIP_LISTS shipped_names shipped_places shipped_guids shipped_ids)
    if(place MATCHES "msi")
      string(APPEND components "  <Component Id=\"${id}\" Guid=\"${guid}\">\n"
                               "    <File Id=\"${id}\" Source=\"${name}\" KeyPath=\"yes\"/>\n"
                               "  </Component>\n")
      string(APPEND references "  <ComponentRef Id=\"${id}\"/>\n")
    endif()
  endforeach()
  file(WRITE ${dir}/shipped-components.wxi "${components}</Include>\n")
  file(WRITE ${dir}/shipped-component-refs.wxi "${references}</Include>\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  shipped_files(${LIST})
endif()
