# Script mode (see windows-package.cmake; ARGS names the settings): stages the program with its
# DLLs and plugins, signs the program when asked to (windows-sign.cmake), and zips the stage as
# <DIST>/<NAME>.zip. A DLL that is neither found in DLL_DIRS nor one of Windows' own stops the
# packing, so that a zip never lacks a library.
cmake_minimum_required(VERSION 3.25)
include("${ARGS}")
include("${CMAKE_CURRENT_LIST_DIR}/source-date.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/windows-sign.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake")
set(STAGE "${DIST}/${NAME}")
set(ZIP "${DIST}/${NAME}.zip")

file(REMOVE_RECURSE "${STAGE}" "${ZIP}")
# The detached signatures go beside the files, so that a release publishes them with its
# checksums; they are made anew by signing, copied when attached, and gone when unsigned.
if(SIGN_MODE STREQUAL "attach")
  get_filename_component(folder_real "${SIG_FOLDER}" REALPATH)
  get_filename_component(sign_dir_real "${SIGN_DIR}" REALPATH)
  if(NOT folder_real STREQUAL sign_dir_real)
    file(REMOVE_RECURSE "${SIG_FOLDER}")
    file(COPY "${SIGN_DIR}/" DESTINATION "${SIG_FOLDER}")
  endif()
else()
  file(REMOVE_RECURSE "${SIG_FOLDER}")
endif()
file(MAKE_DIRECTORY "${STAGE}/platforms" "${STAGE}/styles")

file(COPY "${EXE}" DESTINATION "${STAGE}")
get_filename_component(exe_name "${EXE}" NAME)
file(COPY "${QT_PLUGINS}/platforms/qwindows.dll" DESTINATION "${STAGE}/platforms")
file(GLOB styles "${QT_PLUGINS}/styles/*.dll")
file(COPY ${styles} DESTINATION "${STAGE}/styles")
# The font as the program embeds it, beside its licence, which keeps its own name and text.
file(COPY "${LICENCE}" "${TEXT_FACE}" DESTINATION "${STAGE}")
file(COPY_FILE "${SOURCE_DIR}/LICENSE" "${STAGE}/LICENSE.txt")

# The DLL names that a PE file imports.
function(imports_of file out)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# DLLs that every Windows 10 installation has; everything else goes into the zip.
set(windows_own
    advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
    d3d12.dll d3d9.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll
    kernel32.dll mpr.dll msvcrt.dll netapi32.dll normaliz.dll ntdll.dll ole32.dll oleaut32.dll
    rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll
    userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll)

file(GLOB_RECURSE queue "${STAGE}/*.exe" "${STAGE}/*.dll")
set(seen "")
while(queue)
  list(POP_FRONT queue file)
  imports_of("${file}" names)
  foreach(name IN LISTS names)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    set(found "")
    foreach(dir IN LISTS DLL_DIRS)
      file(GLOB candidates "${dir}/*.dll")
      foreach(candidate IN LISTS candidates)
        get_filename_component(candidate_name "${candidate}" NAME)
        string(TOLOWER "${candidate_name}" candidate_key)
        if(candidate_key STREQUAL key)
          set(found "${candidate}")
          break()
        endif()
      endforeach()
      if(found)
        break()
      endif()
    endforeach()
    if(found)
      file(COPY "${found}" DESTINATION "${STAGE}")
      get_filename_component(found_name "${found}" NAME)
      list(APPEND queue "${STAGE}/${found_name}")
    elseif(NOT key MATCHES "^(api-ms-|ext-ms-)" AND NOT key IN_LIST windows_own)
      message(FATAL_ERROR "${file} needs ${name}, found in none of: ${DLL_DIRS}")
    endif()
  endforeach()
endwhile()

file(GLOB_RECURSE binaries "${STAGE}/*.exe" "${STAGE}/*.dll")
# strip writes SOURCE_DATE_EPOCH into the PE headers (the environment's, set above).
execute_process(COMMAND "${STRIP}" --strip-unneeded ${binaries} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strip failed")
endif()
dorrin_sign("${STAGE}/${exe_name}" "${SIG_PROGRAM}")
# Named from the DLLs just staged, so that every one of them has its notice.
set(OUT "${STAGE}/THIRD-PARTY-NOTICES.txt")
dorrin_third_party_notices()

# The same bytes from any build: entries in byte order of their names, every file time
# SOURCE_DATE_EPOCH (in UTC: zip stores local time), the same mode for every file, and no
# owner or extra time fields (-X); no folder entries (-D), as unzipping makes them.
get_filename_component(stage_parent "${STAGE}" DIRECTORY)
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${stage_parent}" "${STAGE}/*")
list(SORT staged)
foreach(file IN LISTS staged)
  file(CHMOD "${stage_parent}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(GLOB_RECURSE stage_entries LIST_DIRECTORIES true "${STAGE}/*")
execute_process(COMMAND touch -h -d "@${SOURCE_DATE_EPOCH}" "${STAGE}" ${stage_entries}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "touch failed")
endif()
list(JOIN staged "\n" listing)
file(WRITE "${ZIP}.list" "${listing}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 LC_ALL=C
                        "${ZIP_PROGRAM}" -q -X -D -9 "${ZIP}" -@
                INPUT_FILE "${ZIP}.list" WORKING_DIRECTORY "${stage_parent}" RESULT_VARIABLE rc)
file(REMOVE "${ZIP}.list")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed")
endif()
file(SIZE "${ZIP}" zip_size)
message(STATUS "${ZIP}: ${zip_size} bytes")
