# Script mode helper of windows-pack.cmake and windows-setup.cmake (after the settings that ARGS
# names): whether and how the Windows programs are signed. Each setting comes from the command
# line (-D) or else the environment:
#   SIGN_PKCS12, SIGN_PASSWORD_FILE  (DORRIN_SIGN_...)  the key and the file holding its password:
#       every program file is signed, and its signature also written detached to SIGN_DIR
#   SIGN_TIMESTAMP_URL               (DORRIN_SIGN_TIMESTAMP_URL)  an RFC 3161 time-stamp server
#   SIGNATURES                       (DORRIN_SIGNATURES)  a folder of detached signatures, which
#       are attached instead: an unsigned rebuild then gives the signed release's bytes
#   SIGN_CA_FILE                     (DORRIN_SIGN_CA_FILE)  the roots that an attached signature
#       is checked against (the system's when not given)
# With none of them, nothing is signed. The password is only ever read from its file, by
# osslsigncode (scripts/sign-pe).
foreach(setting SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL SIGNATURES SIGN_CA_FILE)
  if(NOT DEFINED ${setting})
    set(${setting} "$ENV{DORRIN_${setting}}")
  endif()
  # Passed on to scripts/sign-pe, also where makensis runs it.
  set(ENV{DORRIN_${setting}} "${${setting}}")
endforeach()

set(SIGN_PE "${SOURCE_DIR}/scripts/sign-pe")
include("${CMAKE_CURRENT_LIST_DIR}/windows-signatures.cmake")
if(SIGN_PKCS12 AND SIGNATURES)
  message(FATAL_ERROR "Give either a key (SIGN_PKCS12) or detached signatures (SIGNATURES)")
elseif(SIGN_PKCS12)
  if(NOT SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "SIGN_PKCS12 needs SIGN_PASSWORD_FILE, the file that holds its password")
  endif()
  set(SIGN_MODE sign)
  set(SIGN_DIR "${SIG_FOLDER}")
elseif(SIGNATURES)
  set(SIGN_MODE attach)
  get_filename_component(SIGN_DIR "${SIGNATURES}" ABSOLUTE)
else()
  set(SIGN_MODE "")
endif()

# Signs the PE file `file` in place (or attaches its detached signature) as `sig_name`.
function(dorrin_sign file sig_name)
  if(NOT SIGN_MODE)
    return()
  endif()
  execute_process(COMMAND sh "${SIGN_PE}" ${SIGN_MODE} "${file}" "${SIGN_DIR}/${sig_name}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "signing ${file} failed")
  endif()
endfunction()
