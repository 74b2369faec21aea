# The verifier's in-process tests (tests/verifier, Debian's pytest): the
# signatures, forged and weak, the trust words, the escape and each format,
# on small fixtures that they make.
add_test(NAME verify-release/in-process
  COMMAND ${SYSTEM_PYTHON3} -B -m pytest -q -p no:cacheprovider --basetemp ${CMAKE_CURRENT_BINARY_DIR}/verifier-tmp
          --rootdir ${CMAKE_CURRENT_SOURCE_DIR}/verifier ${CMAKE_CURRENT_SOURCE_DIR}/verifier)
set_tests_properties(verify-release/in-process PROPERTIES TIMEOUT 300)
# scripts/verify-release.sh end to end, on what needs the rebuild, in three
# tests that go side by side: runs (the release files above, signed and not,
# with the signed release's throwaway roots and without them; errors of a
# run), files (a batch of forged, misnamed and odd files in one run), differ
# (the release of changed sources, made by a setup test of its own, and
# tampered files), limits (bombs, an overriding SOURCE_DATE_EPOCH, signals).
add_test(NAME verify-release/changed-sources
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/make-changed-release.sh --source ${PROJECT_SOURCE_DIR}
          --release ${release_dir} --work ${CMAKE_CURRENT_BINARY_DIR}/changed-sources)
set_tests_properties(verify-release/changed-sources PROPERTIES
  FIXTURES_SETUP changed-sources FIXTURES_REQUIRED released TIMEOUT 600)
set(verify_release_runs check-verify-release.sh)
set(verify_release_files check-verify-release-files.sh)
set(verify_release_differ check-verify-release-differ.sh --changed ${CMAKE_CURRENT_BINARY_DIR}/changed-sources)
set(verify_release_limits check-verify-release-limits.sh)
foreach(part runs files differ limits)
  add_test(NAME verify-release/${part}
    COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/${verify_release_${part}} --source ${PROJECT_SOURCE_DIR}
            --build ${PROJECT_BINARY_DIR} --release ${release_dir} --signed ${signed_dir}
            --next-version-msi ${other_packages}/next-version/${next_msi_name}
            --work ${CMAKE_CURRENT_BINARY_DIR}/verify-release/${part} --signer ${signer_dir}
            --tsa-root ${timestamp_server}/tsa-root.pem)
  set_tests_properties(verify-release/${part} PROPERTIES
    FIXTURES_REQUIRED "released;signed;other-packages" TIMEOUT 600)
endforeach()
set_tests_properties(verify-release/differ PROPERTIES FIXTURES_REQUIRED "released;signed;other-packages;changed-sources")
