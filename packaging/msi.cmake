# Run by CPack's External generator after it has installed the release into
# its staging folder (so tokendisk.exe there is signed when signing settings
# are present): builds tokendisk-<version>-x86.msi from those files with
# wixl, then signs the package the same way.
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)

if(NOT CPACK_TOKENDISK_WIXL)
  message(FATAL_ERROR "wixl is not installed (apt-get install wixl); it builds the .msi")
endif()
set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_TOKENDISK_MSI_NAME})
# wixl finds the File sources relative to the working directory.
execute_process(
  COMMAND ${CPACK_TOKENDISK_WIXL} --arch x86 --output ${msi}
          --define Version=${CPACK_PACKAGE_VERSION}
          --define ProductCode=${CPACK_TOKENDISK_PRODUCT_CODE}
          --define UpgradeCode=${CPACK_TOKENDISK_UPGRADE_CODE}
          ${CMAKE_CURRENT_LIST_DIR}/tokendisk.wxs
  WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "wixl could not build ${CPACK_TOKENDISK_MSI_NAME}")
endif()
tokendisk_sign_if_configured(${msi})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
