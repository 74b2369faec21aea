# tokendisk_sign_if_configured(FILE): signs FILE with scripts/sign.sh when the
# environment holds a signing certificate (sign.sh lists the settings), and
# stops with an error when that fails. Without a certificate it does nothing.
function(tokendisk_sign_if_configured file)
  if("$ENV{TOKENDISK_SIGN_PKCS12}$ENV{TOKENDISK_SIGN_CERT}" STREQUAL "")
    return()
  endif()
  execute_process(COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/sign.sh ${file}
                  RESULT_VARIABLE signed)
  if(NOT signed EQUAL 0)
    get_filename_component(name ${file} NAME)
    message(FATAL_ERROR "${name} could not be signed")
  endif()
endfunction()
