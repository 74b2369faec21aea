# The release's names and codes and the CPack settings, included by the
# top-level CMakeLists.txt after the install rules that give the release's
# contents.

# The release files, made by packaging/release.cmake from one staging folder:
# the ZIP, a Windows Installer package built with wixl, their checksums and
# a build record. The same sources give the same bytes.
set(CPACK_GENERATOR External)
set(release_name ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${release_name}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/release.cmake)
set(CPACK_TOKENDISK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TOKENDISK_ZIP_NAME ${release_name}-win32.zip)
set(CPACK_TOKENDISK_MSI_NAME ${release_name}-x86.msi)
set(CPACK_TOKENDISK_SUMS_NAME ${release_name}-SHA256SUMS.txt)
set(CPACK_TOKENDISK_RECORD_NAME ${release_name}-build-record.txt)
# The package's identity: one UpgradeCode that all versions share; the
# ProductCode is derived from each build's content (packaging/patch-msi-tables.py).
set(CPACK_TOKENDISK_UPGRADE_CODE 70923579-E724-4D06-9525-BAE46AFAE322)
# The package source (cpack -D CPACK_TOKENDISK_WXS=... builds from another),
# and the folder of what it includes: the components of the shipped files.
set(CPACK_TOKENDISK_WXS ${CMAKE_CURRENT_LIST_DIR}/tokendisk.wxs)
set(CPACK_TOKENDISK_WXS_INCLUDES ${PROJECT_BINARY_DIR}/package-includes)
shipped_package_includes(${CPACK_TOKENDISK_WXS_INCLUDES})
# What the ZIP holds of the staged files.
set(CPACK_TOKENDISK_ZIP_ENTRIES "")
# The programs that signing signs, as staged, and those of them in the
# package, whose File table gets their versions.
set(CPACK_TOKENDISK_SIGNED_ENTRIES "")
set(CPACK_TOKENDISK_PACKAGE_PROGRAMS "")
foreach(name place sign IN ZIP_LISTS shipped_names shipped_places shipped_signed)
  if(place MATCHES "zip")
    list(APPEND CPACK_TOKENDISK_ZIP_ENTRIES ${name})
  endif()
  if(sign STREQUAL "signed")
    list(APPEND CPACK_TOKENDISK_SIGNED_ENTRIES ${name})
  endif()
  if(sign STREQUAL "signed" AND place MATCHES "msi")
    list(APPEND CPACK_TOKENDISK_PACKAGE_PROGRAMS ${name})
  endif()
endforeach()
find_program(CPACK_TOKENDISK_WIXL wixl)
find_program(CPACK_TOKENDISK_MSIINFO msiinfo)
find_program(CPACK_TOKENDISK_MSIBUILD msibuild)
# Debian's own interpreter, which sees Debian's python3-olefile and python3-pefile.
find_program(CPACK_TOKENDISK_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(CPACK_TOKENDISK_GIT git)
# The build record names the Debian packages of these tools, and those that
# debian-packages.txt marks "record".
find_program(CPACK_TOKENDISK_DPKG_QUERY dpkg-query)
set(CPACK_TOKENDISK_TOOLS ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${CMAKE_LINKER}  # the linker: binutils
    ${CMAKE_COMMAND} ${CPACK_TOKENDISK_WIXL} ${CPACK_TOKENDISK_PYTHON})
# The variables of build-environment.txt set when this tree was configured
# and when the programs in the release were linked (the compilers read some
# then); the build record names them, and those set when cpack runs.
include(${CMAKE_CURRENT_LIST_DIR}/build-environment.cmake)
set(CPACK_TOKENDISK_ENVIRONMENT_SEEN ${PROJECT_BINARY_DIR}/build-environment-seen.txt)
tokendisk_note_environment(${CPACK_TOKENDISK_ENVIRONMENT_SEEN})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/build-environment-seen.stamp
  COMMAND ${CMAKE_COMMAND} -DFILE=${CPACK_TOKENDISK_ENVIRONMENT_SEEN}
          -P ${CMAKE_CURRENT_LIST_DIR}/build-environment.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/build-environment-seen.stamp
  DEPENDS tokendisk tokendisk-logon tokendisk-logonw tokensim-full VERBATIM)
add_custom_target(build-environment-seen ALL DEPENDS ${PROJECT_BINARY_DIR}/build-environment-seen.stamp)
include(CPack)
