# Run by CPack's External generator after it has installed the release into
# its staging folder (so the programs there are signed when signing settings
# are present). Makes the release files from those files:
#   tokendisk-<version>-win32.zip, tokendisk-<version>-x86.msi (built with
#   wixl, its tables completed by patch-msi-tables.py, then signed the same
#   way), a SHA-256 checksum list of the two, and a build record: commit,
#   time, signed or not, the variables of build-environment.txt that were
#   set, the Debian packages used.
# The same sources give the same bytes: every time stored is SOURCE_DATE_EPOCH,
# or else the last commit's, or else a fixed one.
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian-packages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/build-environment.cmake)
set(source ${CPACK_TOKENDISK_SOURCE_DIR})
set(staging ${CPACK_TEMPORARY_DIRECTORY})
set(out ${CPACK_TOPLEVEL_DIRECTORY})
# The package database, asked twice: which packages hold the tools, then
# about those, the packages that the build record names and those that the
# build needs (for the check below).
set(packages "")
if(CPACK_TOKENDISK_DPKG_QUERY)
  set(tools "")
  foreach(tool ${CPACK_TOKENDISK_TOOLS})
    get_filename_component(tool ${tool} REALPATH)
    list(APPEND tools ${tool})
  endforeach()
  execute_process(COMMAND ${CPACK_TOKENDISK_DPKG_QUERY} --search ${tools} OUTPUT_VARIABLE found ERROR_QUIET)
  string(REPLACE "\n" ";" found "${found}")
  foreach(line IN LISTS found)  # "PACKAGE[:ARCH][, PACKAGE...]: PATH"; a path's first line names its owner
    string(FIND "${line}" ": " at)
    if(at GREATER 0)
      math(EXPR at "${at} + 2")
      string(SUBSTRING "${line}" ${at} -1 path)
      if(NOT DEFINED owner_${path})
        string(REGEX REPLACE "[:,].*" "" owner_${path} "${line}")
      endif()
    endif()
  endforeach()
  foreach(tool ${tools})
    if(owner_${tool})
      list(APPEND packages ${owner_${tool}})
    endif()
  endforeach()
endif()
debian_packages(record recorded)
list(APPEND packages ${recorded})
list(REMOVE_DUPLICATES packages)
list(SORT packages)
debian_packages(build needed)
debian_packages_query(${packages} ${needed})
debian_packages_missing(build missing)
if(missing)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "The release files need these Debian packages: apt-get install ${missing}")
endif()

# git(OUTPUT RESULT ERROR ARGS...): what git ARGS... prints, its exit status
# (1 without git) and its errors.
function(git output result error)
  set(${result} 1 PARENT_SCOPE)
  if(CPACK_TOKENDISK_GIT)
    execute_process(COMMAND ${CPACK_TOKENDISK_GIT} -C ${source} --no-optional-locks ${ARGN}
                    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE problem
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${output} "${text}" PARENT_SCOPE)
    set(${result} ${status} PARENT_SCOPE)
    set(${error} "${problem}" PARENT_SCOPE)
  endif()
endfunction()

# The time, and the commit for the build record. Only a checkout of the source
# tree itself counts, not one it merely lies in. A git that cannot read it
# (another owner's checkout, say) must not quietly give another time.
get_filename_component(parent ${source} DIRECTORY)
set(ENV{GIT_CEILING_DIRECTORIES} ${parent})
git(commit_time status git_error log -1 --format=%ct)
if(status EQUAL 0)
  set(in_git TRUE)
elseif(CPACK_TOKENDISK_GIT AND NOT git_error MATCHES "not a git repository")
  set(git_problem "git cannot read the checkout ${source}:\n${git_error}")
endif()
set(fixed_epoch 315532800)  # 1980-01-01 00:00:00 UTC, the earliest a ZIP holds
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(epoch_from "set by SOURCE_DATE_EPOCH")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
  endif()
elseif(in_git)
  set(epoch ${commit_time})
  set(epoch_from "the last commit's time")
elseif(git_problem)
  message(FATAL_ERROR "${git_problem}Set SOURCE_DATE_EPOCH to the release's time, or let git read it.")
else()
  set(epoch ${fixed_epoch})
  set(epoch_from "fixed, for a source tree without git")
endif()

set(zip ${out}/${CPACK_TOKENDISK_ZIP_NAME})
set(msi ${out}/${CPACK_TOKENDISK_MSI_NAME})
file(REMOVE ${zip} ${msi})
execute_process(COMMAND ${CPACK_TOKENDISK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible-zip.py ${staging} ${epoch} ${zip}
                        ${CPACK_TOKENDISK_ZIP_ENTRIES}
                RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "could not make ${CPACK_TOKENDISK_ZIP_NAME}")
endif()

# The package's cabinet keeps the files' times.
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${staging}/*)
execute_process(COMMAND touch -h -d @${epoch} ${staged} RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
  message(FATAL_ERROR "could not set the times of the staged files")
endif()
# wixl finds the File sources relative to the working directory. It says
# nothing when it builds what the source says; it warns about what it drops
# (an attribute it does not know) and exits 0 after CRITICAL errors.
# The ProductCode is a placeholder until patch-msi-tables.py derives it.
execute_process(
  COMMAND ${CPACK_TOKENDISK_WIXL} --arch x86 --output ${msi}
          --define Version=${CPACK_PACKAGE_VERSION}
          --define ProductCode=00000000-0000-0000-0000-000000000000
          --define UpgradeCode=${CPACK_TOKENDISK_UPGRADE_CODE}
          --includedir ${CPACK_TOKENDISK_WXS_INCLUDES}
          ${CPACK_TOKENDISK_WXS}
  WORKING_DIRECTORY ${staging}
  RESULT_VARIABLE built OUTPUT_VARIABLE wixl_said ERROR_VARIABLE wixl_said)
if(NOT built EQUAL 0 OR NOT wixl_said STREQUAL "")
  message(FATAL_ERROR "wixl could not build ${CPACK_TOKENDISK_MSI_NAME} as its source says:\n${wixl_said}")
endif()
# The summary information is pinned before the ProductCode is derived from
# the whole package, and again after, for the package code of the result.
function(pin_summary)
  execute_process(COMMAND ${CPACK_TOKENDISK_PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pin-msi-summary.py
                          ${msi} ${epoch} ${CPACK_TOKENDISK_UPGRADE_CODE}
                  RESULT_VARIABLE pinned)
  if(NOT pinned EQUAL 0)
    message(FATAL_ERROR "could not set the summary information of ${CPACK_TOKENDISK_MSI_NAME}")
  endif()
endfunction()
pin_summary()
# The File table's versions: those of the package's programs.
list(TRANSFORM CPACK_TOKENDISK_PACKAGE_PROGRAMS PREPEND ${staging}/ OUTPUT_VARIABLE programs)
execute_process(COMMAND ${CPACK_TOKENDISK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/patch-msi-tables.py
                        ${msi} ${CPACK_TOKENDISK_MSIINFO} ${CPACK_TOKENDISK_MSIBUILD} ${programs}
                RESULT_VARIABLE patched)
if(NOT patched EQUAL 0)
  message(FATAL_ERROR "could not write the tables of ${CPACK_TOKENDISK_MSI_NAME} that wixl cannot")
endif()
pin_summary()
tokendisk_sign_if_configured(${msi})

set(sums ${out}/${CPACK_TOKENDISK_SUMS_NAME})
file(WRITE ${sums} "")
foreach(file ${zip} ${msi})
  file(SHA256 ${file} sum)
  get_filename_component(name ${file} NAME)
  file(APPEND ${sums} "${sum}  ${name}\n")
endforeach()

# The build record.
if(in_git)
  git(commit status git_error rev-parse HEAD)
  # An untracked file that git does not ignore is built from too: an
  # src/version.h, say, is found before the generated one.
  git(changes status git_error status --porcelain)
  if(changes)
    string(APPEND commit " with uncommitted changes")
  endif()
elseif(git_problem)
  set(commit "unknown (git cannot read the checkout)")
else()
  set(commit "none (not a git checkout)")
endif()
set(signed "")
list(TRANSFORM CPACK_TOKENDISK_SIGNED_ENTRIES PREPEND ${staging}/ OUTPUT_VARIABLE signed_programs)
foreach(file ${signed_programs} ${msi})
  execute_process(COMMAND osslsigncode extract-signature -in ${file} -out ${out}/signature
                  RESULT_VARIABLE unsigned OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE ${out}/signature)
  if(unsigned EQUAL 0)
    get_filename_component(name ${file} NAME)
    list(APPEND signed ${name})
  endif()
endforeach()
if(NOT signed)
  set(signed no)
endif()
string(REPLACE ";" ", " signed "${signed}")
set(record ${out}/${CPACK_TOKENDISK_RECORD_NAME})
file(WRITE ${record} "Build record of tokendisk ${CPACK_PACKAGE_VERSION}: "
  "${CPACK_TOKENDISK_ZIP_NAME}, ${CPACK_TOKENDISK_MSI_NAME}\n"
  "commit: ${commit}\n"
  "SOURCE_DATE_EPOCH: ${epoch} (${epoch_from})\n"
  "signed: ${signed}\n")
# The variables that can change their bytes, set when this tree was
# configured, when its programs were linked, or now.
set(environment ${out}/environment)
file(REMOVE ${environment})
if(EXISTS ${CPACK_TOKENDISK_ENVIRONMENT_SEEN})
  file(COPY_FILE ${CPACK_TOKENDISK_ENVIRONMENT_SEEN} ${environment})
endif()
tokendisk_note_environment(${environment})
file(READ ${environment} set_variables)
file(REMOVE ${environment})
if(set_variables STREQUAL "")
  set(set_variables "none\n")
endif()
string(REGEX REPLACE "([^\n]*)\n" "environment: \\1\n" set_variables "${set_variables}")
file(APPEND ${record}
  "The variables of packaging/build-environment.txt set when they were configured, built or packaged, "
  "as \"environment: NAME=VALUE\" (\\n for a line end in a value):\n"
  "${set_variables}"
  "The Debian packages that made them, as \"package: NAME VERSION\":\n")
if(NOT CPACK_TOKENDISK_DPKG_QUERY)
  file(APPEND ${record} "unknown: this machine has no dpkg-query\n")
  set(packages "")
endif()
foreach(package ${packages})
  set(version "not installed")
  if(DEFINED debian_version_${package})
    set(version "${debian_version_${package}}")
  endif()
  file(APPEND ${record} "package: ${package} ${version}\n")
endforeach()

set(CPACK_EXTERNAL_BUILT_PACKAGES ${zip} ${msi} ${sums} ${record})
