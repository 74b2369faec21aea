# tokendisk_sign_if_configured(FILE): signs FILE with scripts/sign.sh when the
# environment holds a signing certificate, key or module (sign.sh lists the settings), and
# stops with an error when that fails. Without a certificate it does nothing.
#
# With TOKENDISK_ATTACH_SIGNATURES=DIR it signs nothing, but attaches
# DIR/<file name>.sig when there is one: scripts/verify-release.sh rebuilds a
# signed release with the signatures taken from it. DIR/<file name>.msi-dse,
# a package's MsiDigitalSignatureEx, asks for that stream too; osslsigncode
# makes it again from the package, and the byte comparison afterwards shows
# whether it is the one that the release carried.
function(tokendisk_sign_if_configured file)
  get_filename_component(name ${file} NAME)
  if(DEFINED ENV{TOKENDISK_ATTACH_SIGNATURES})
    set(signature "$ENV{TOKENDISK_ATTACH_SIGNATURES}/${name}.sig")
    if(EXISTS ${signature})
      set(options "")
      if(EXISTS "$ENV{TOKENDISK_ATTACH_SIGNATURES}/${name}.msi-dse")
        set(options -add-msi-dse)
      endif()
      # Its exit status says whether the signature verifies, which must not
      # matter here: a rebuild is compared byte for byte afterwards.
      execute_process(COMMAND osslsigncode attach-signature ${options} -sigin ${signature} -in ${file}
                              -out ${file}.attached
                      OUTPUT_QUIET ERROR_QUIET)
      # osslsigncode's file has the umask's mode; the signed one keeps the file's.
      execute_process(COMMAND chmod --reference=${file} ${file}.attached RESULT_VARIABLE kept_mode ERROR_QUIET)
      if(NOT kept_mode EQUAL 0)
        message(FATAL_ERROR "could not attach ${signature} to ${name}")
      endif()
      file(RENAME ${file}.attached ${file})
    endif()
    return()
  endif()
  # Any one of them: sign.sh says what else is missing, rather than no signature.
  if("$ENV{TOKENDISK_SIGN_PKCS12}$ENV{TOKENDISK_SIGN_CERT}$ENV{TOKENDISK_SIGN_KEY}$ENV{TOKENDISK_SIGN_PKCS11_MODULE}" STREQUAL "")
    return()
  endif()
  execute_process(COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/sign.sh ${file}
                  RESULT_VARIABLE signed)
  if(NOT signed EQUAL 0)
    message(FATAL_ERROR "${name} could not be signed")
  endif()
endfunction()
