# Script mode (see windows-package.cmake; ARGS names the settings): makes the NSIS setup program
# <DIST>/<NAME>-setup.exe of the staged program folder (the one windows-pack.cmake zips). The
# folder's files are listed here, so that the uninstaller removes exactly what the installer put
# there. When signing (windows-sign.cmake), makensis signs the uninstaller before it stores it,
# and the setup program once it is written.
cmake_minimum_required(VERSION 3.25)
include("${ARGS}")
include("${CMAKE_CURRENT_LIST_DIR}/source-date.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/windows-sign.cmake")
set(STAGE "${DIST}/${NAME}")
set(SETUP "${DIST}/${NAME}-setup.exe")
get_filename_component(EXE_NAME "${EXE}" NAME)

set(files_nsh "${DIST}/${NAME}-files.nsh")
set(unfiles_nsh "${DIST}/${NAME}-unfiles.nsh")

file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT staged)
set(install "")
set(remove "")
set(folders "")
set(out_dir "-")
set(size 0)
foreach(file IN LISTS staged)
  if(file MATCHES "[\"$`]")
    message(FATAL_ERROR "${file}: a name NSIS would have to escape")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  string(REPLACE "/" "\\" win_file "${file}")
  string(REPLACE "/" "\\" win_dir "${dir}")
  if(NOT dir STREQUAL out_dir)
    if(dir STREQUAL "")
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "SetOutPath \"$INSTDIR\\${win_dir}\"\n")
      list(APPEND folders "${win_dir}")
    endif()
    set(out_dir "${dir}")
  endif()
  string(APPEND install "File \"${STAGE}/${file}\"\n")
  string(APPEND remove "Delete \"$INSTDIR\\${win_file}\"\n")
  file(SIZE "${STAGE}/${file}" file_size)
  math(EXPR size "${size} + ${file_size}")
endforeach()
# Inner folders before outer ones; RMDir without /r leaves a folder that still holds a file.
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(dir IN LISTS folders)
  string(APPEND remove "RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()
file(WRITE "${files_nsh}" "${install}")
file(WRITE "${unfiles_nsh}" "${remove}")
math(EXPR size_kb "(${size} + 1023) / 1024")

set(sign_defines "")
if(SIGN_MODE)
  set(sign_defines "-DSIGN_PE=${SIGN_PE}" "-DSIGN_MODE=${SIGN_MODE}"
      "-DSIGN_UNINSTALLER=${SIGN_DIR}/${SIG_UNINSTALLER}"
      "-DSIGN_SETUP=${SIGN_DIR}/${SIG_SETUP}")
endif()
# The uninstall entry names the home page only when the release gives one.
set(homepage_define "")
if(NOT HOMEPAGE STREQUAL "")
  set(homepage_define "-DHOMEPAGE=${HOMEPAGE}")
endif()
file(REMOVE "${SETUP}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8
          "-DAPP_ID=${APP_ID}" "-DVERSION=${VERSION}" "-DEXE=${EXE_NAME}" "-DICON=${ICON}"
          "-DFILES=${files_nsh}" "-DUNFILES=${unfiles_nsh}" "-DSIZE_KB=${size_kb}"
          "-DOUTFILE=${SETUP}" ${homepage_define} ${sign_defines} "${NSI}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "makensis failed")
endif()
file(SIZE "${SETUP}" setup_size)
message(STATUS "${SETUP}: ${setup_size} bytes")
