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
# The package source (cpack -D CPACK_TOKENDISK_WXS=... builds from another).
set(CPACK_TOKENDISK_WXS ${CMAKE_CURRENT_LIST_DIR}/tokendisk.wxs)
find_program(CPACK_TOKENDISK_WIXL wixl)
set(CPACK_TOKENDISK_WIXL_PACKAGE wixl)
find_program(CPACK_TOKENDISK_MSIINFO msiinfo)
set(CPACK_TOKENDISK_MSIINFO_PACKAGE msitools)
find_program(CPACK_TOKENDISK_MSIBUILD msibuild)
set(CPACK_TOKENDISK_MSIBUILD_PACKAGE msitools)
# Debian's own interpreter, which sees Debian's python3-olefile and python3-pefile.
find_program(CPACK_TOKENDISK_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(CPACK_TOKENDISK_PYTHON_PACKAGE "python3 python3-olefile python3-pefile")
find_program(CPACK_TOKENDISK_GIT git)
# The build record names the Debian packages of these tools, and these packages.
find_program(CPACK_TOKENDISK_DPKG_QUERY dpkg-query)
set(CPACK_TOKENDISK_TOOLS ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${CMAKE_LINKER}  # the linker: binutils
    ${CMAKE_COMMAND} ${CPACK_TOKENDISK_WIXL} ${CPACK_TOKENDISK_PYTHON})
set(CPACK_TOKENDISK_RECORDED_PACKAGES mingw-w64-common mingw-w64-i686-dev libgcab-1.0-0 libmsi0
    python3-olefile zlib1g osslsigncode)
include(CPack)
