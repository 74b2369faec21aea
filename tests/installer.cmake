# The installer tests: the package under test, unsigned and signed, is
# installed, replaced by the other of the two, upgraded by the next version's
# package, and uninstalled, one at a time in their prefix; what it refuses,
# with the unsigned one.
set(package_unsigned ${release_dir}/${CPACK_TOKENDISK_MSI_NAME})
set(package_signed ${signed_dir}/${CPACK_TOKENDISK_MSI_NAME})
set(other_build_unsigned signed)
set(other_build_signed unsigned)
# What the package refuses, which its tables alone decide, with one build.
set(refusals_unsigned --refusals)
set(refusals_signed "")
foreach(build unsigned signed)
  set(other ${other_build_${build}})
  add_test(NAME installer/${build}
    COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-installer.sh --wine ${CMAKE_CROSSCOMPILING_EMULATOR}
            --package ${package_${build}} --exe ${exe_${build}} --runner ${runner_${build}}
            --other-package ${package_${other}} --other-exe ${exe_${other}}
            --next-package ${other_packages}/next-version/${next_msi_name}
            --next-exe ${other_packages}/next-version/tokendisk.exe
            --cmd-package ${other_packages}/with-cmd/tokendisk-${cmd_version}-x86.msi
            --library ${full} --shipped-list ${shipped_list} --work-dir ${CMAKE_CURRENT_BINARY_DIR}/installer/${build}
            ${refusals_${build}})
  set_tests_properties(installer/${build} PROPERTIES
    FIXTURES_REQUIRED "wine-installer;other-packages;released;signed"
    ENVIRONMENT "${wine_env_installer}" RESOURCE_LOCK wineprefix-installer TIMEOUT 600)
endforeach()

# The installer's rules as the packages' tables hold them, against a rebuild
# at another time (the copy of the sources has no git, so a fixed time), and
# that rebuild packaged again one second later.
add_test(NAME package-tables
  COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check-package-tables.sh --python ${SYSTEM_PYTHON3}
          --unsigned-msi ${package_unsigned} --signed-msi ${package_signed}
          --rebuilt-msi ${other_packages}/same-version/${CPACK_TOKENDISK_MSI_NAME}
          --later-msi ${other_packages}/one-second-later/${CPACK_TOKENDISK_MSI_NAME}
          --work ${CMAKE_CURRENT_BINARY_DIR}/package-tables)
set_tests_properties(package-tables PROPERTIES FIXTURES_REQUIRED "released;signed;other-packages")
