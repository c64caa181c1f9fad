# The detached signatures of a Windows packing, the one place of their names: the program's,
# the uninstaller's (as makensis writes it, packaging/dorrin.nsi) and the setup program's, each
# in SIG_FOLDER beside the packed files when signed; a release publishes that folder.
# windows-sign.cmake and windows-sums.cmake include it after the settings (ARGS). Run as a
# script, `cmake -DARGS=FILE -P windows-signatures.cmake`, it prints what scripts/attach-signatures
# needs, one a line: the packing's DIST, its NAME, the name of SIG_FOLDER, then the signatures'
# names.
set(sig_script_mode OFF)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
  include("${ARGS}")
  set(sig_script_mode ON)
endif()

get_filename_component(sig_exe_name "${EXE}" NAME)
set(SIG_PROGRAM "${sig_exe_name}.sig")
set(SIG_UNINSTALLER uninstall.exe.sig)
set(SIG_SETUP "${NAME}-setup.exe.sig")
set(SIG_NAMES "${SIG_PROGRAM}" "${SIG_UNINSTALLER}" "${SIG_SETUP}")
set(SIG_FOLDER "${DIST}/${NAME}-signatures")

if(sig_script_mode)
  get_filename_component(sig_folder_name "${SIG_FOLDER}" NAME)
  foreach(line IN ITEMS "${DIST}" "${NAME}" "${sig_folder_name}" ${SIG_NAMES})
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${line}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
