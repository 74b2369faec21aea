# Signing with a key on a SoftHSM2 token made by the test, in a folder of its own.
add_test(NAME token-signing
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-token-signing.sh --sign-script ${PROJECT_SOURCE_DIR}/scripts/sign.sh
          --verify-script ${PROJECT_SOURCE_DIR}/scripts/verify-release.sh --build ${PROJECT_BINARY_DIR}
          --zip-name ${CPACK_TOKENDISK_ZIP_NAME} --msi-name ${CPACK_TOKENDISK_MSI_NAME} --version ${PROJECT_VERSION}
          --timestamp-server ${timestamp_server} --softhsm2-module ${SOFTHSM2_MODULE}
          --pin-locked-source ${CMAKE_CURRENT_SOURCE_DIR}/pkcs11-pin-locked.c)
set_tests_properties(token-signing PROPERTIES FIXTURES_REQUIRED timestamp TIMEOUT 600)

# The same sources give the same release files wherever, whenever and by
# whomever they are built.
add_test(NAME reproducible-build
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-reproducible.sh --source ${PROJECT_SOURCE_DIR}
          --exe $<TARGET_FILE:tokendisk> --work ${CMAKE_CURRENT_BINARY_DIR}/reproducible
          --zip-name ${CPACK_TOKENDISK_ZIP_NAME} --msi-name ${CPACK_TOKENDISK_MSI_NAME}
          --record-name ${CPACK_TOKENDISK_RECORD_NAME})
set_tests_properties(reproducible-build PROPERTIES TIMEOUT 600)

# What the release files hold: the ZIP, the checksums and the build record;
# the package; the signed files. And what signing itself guarantees.
add_test(NAME release/contents
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-release.sh --release ${release_dir} --source ${PROJECT_SOURCE_DIR}
          --shipped-list ${shipped_list} --work ${CMAKE_CURRENT_BINARY_DIR}/release-contents ${release_name_options})
add_test(NAME release/msi
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-msi.sh --msi ${release_dir}/${CPACK_TOKENDISK_MSI_NAME}
          --source ${PROJECT_SOURCE_DIR} --version ${PROJECT_VERSION} --shipped-list ${shipped_list}
          --work ${CMAKE_CURRENT_BINARY_DIR}/release-msi)
set_tests_properties(release/contents release/msi PROPERTIES FIXTURES_REQUIRED released TIMEOUT 120)
add_test(NAME signed-release/contents
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-signed-release.sh --signed ${signed_dir} --signer ${signer_dir}
          --timestamp-server ${timestamp_server} --exe $<TARGET_FILE:tokendisk> --build ${PROJECT_BINARY_DIR}
          --unsigned-msi ${release_dir}/${CPACK_TOKENDISK_MSI_NAME}
          --work ${CMAKE_CURRENT_BINARY_DIR}/signed-release-contents)
set_tests_properties(signed-release/contents PROPERTIES FIXTURES_REQUIRED "timestamp;signed;released" TIMEOUT 120)
add_test(NAME signing
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-signing.sh --sign-script ${PROJECT_SOURCE_DIR}/scripts/sign.sh
          --exe $<TARGET_FILE:tokendisk> --build ${PROJECT_BINARY_DIR} --timestamp-server ${timestamp_server})
set_tests_properties(signing PROPERTIES FIXTURES_REQUIRED timestamp TIMEOUT 300)
# cpack refuses a signer that verify-release.sh would refuse, and makes the
# release with a leaf of a private CA, which it then accepts.
add_test(NAME signing-rules
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-signing-rules.sh
          --verify-script ${PROJECT_SOURCE_DIR}/scripts/verify-release.sh --build ${PROJECT_BINARY_DIR}
          --zip-name ${CPACK_TOKENDISK_ZIP_NAME} --msi-name ${CPACK_TOKENDISK_MSI_NAME}
          --timestamp-server ${timestamp_server})
set_tests_properties(signing-rules PROPERTIES FIXTURES_REQUIRED timestamp TIMEOUT 600)

# The release from one command, cmake --workflow --preset release: the same
# bytes from a clone made with core.autocrlf=true; no release file from a
# build tree older than its sources; and the build record names the
# variables of packaging/build-environment.txt that were set.
add_test(NAME release/autocrlf-clone
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-autocrlf-clone.sh --source ${PROJECT_SOURCE_DIR}
          --work ${CMAKE_CURRENT_BINARY_DIR}/autocrlf-clone ${release_name_options})
add_test(NAME release/after-a-commit
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-after-a-commit.sh --source ${PROJECT_SOURCE_DIR}
          --work ${CMAKE_CURRENT_BINARY_DIR}/after-a-commit --record-name ${CPACK_TOKENDISK_RECORD_NAME})
add_test(NAME release/build-environment
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-build-environment.sh --source ${PROJECT_SOURCE_DIR}
          --work ${CMAKE_CURRENT_BINARY_DIR}/build-environment --record-name ${CPACK_TOKENDISK_RECORD_NAME})
set_tests_properties(release/autocrlf-clone release/after-a-commit release/build-environment PROPERTIES TIMEOUT 600)

# The release step stops at wixl's warnings and CRITICAL messages.
add_test(NAME wixl-messages
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-wixl-messages.sh --build ${PROJECT_BINARY_DIR}
          --source ${PROJECT_SOURCE_DIR} --work ${CMAKE_CURRENT_BINARY_DIR}/wixl-messages)
set_tests_properties(wixl-messages PROPERTIES TIMEOUT 120)
