# The Windows zip: dorrin.exe, the DLLs it loads (found by walking the PE import tables), the Qt
# plugins it needs, the project's LICENSE.txt, THIRD-PARTY-NOTICES.txt of the DLLs and the font,
# and the font as the program embeds it beside its licence text; and the NSIS setup program of the same files.
# `cmake --build --preset windows --target windows_dist` (make windows) makes
# build/windows/dist/dorrin-<version>-windows-x64.zip and dorrin-<version>-windows-x64-setup.exe,
# with SHA256SUMS-windows beside them.
#
# Both are the same bytes for the same sources: file times are SOURCE_DATE_EPOCH (the last
# commit's time when it is not set, see source-date.cmake), and nothing else of the build's
# time, folder or user goes in. They are signed when the environment names a key (see
# windows-sign.cmake): DORRIN_SIGN_PKCS12 and DORRIN_SIGN_PASSWORD_FILE, and optionally
# DORRIN_SIGN_TIMESTAMP_URL; or, to rebuild a signed release, DORRIN_SIGNATURES names the
# folder of its detached signatures (scripts/attach-signatures).
find_program(DORRIN_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(DORRIN_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
find_program(DORRIN_MAKENSIS NAMES makensis REQUIRED)
find_program(DORRIN_ZIP NAMES zip REQUIRED)

# Folders that hold the DLLs of the toolchain and of scripts/windows-deps: the search path of the
# package and of the tests under Wine.
get_filename_component(dorrin_cxx_dir "${CMAKE_CXX_COMPILER}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE dorrin_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE dorrin_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(dorrin_libstdcxx_dir "${dorrin_libstdcxx}" DIRECTORY)
get_filename_component(dorrin_winpthread_dir "${dorrin_winpthread}" DIRECTORY)
set(DORRIN_WINDOWS_DLL_DIRS
    "${DORRIN_WINDOWS_PREFIX}/bin" "${dorrin_libstdcxx_dir}" "${dorrin_winpthread_dir}"
    "/usr/x86_64-w64-mingw32/bin" "/usr/x86_64-w64-mingw32/lib")
list(REMOVE_DUPLICATES DORRIN_WINDOWS_DLL_DIRS)

# Everything that packing `target` as <dist>/<name> needs, as a script that windows-pack.cmake,
# windows-setup.cmake and windows-sums.cmake include (ARGS names it): the build's targets run
# them with it, and so do the signing test and scripts/attach-signatures, which give another
# DIST and a key or signatures on the command line. dorrin_windows_zip writes it.
function(dorrin_windows_args_file target out)
  set(${out} "${CMAKE_BINARY_DIR}/windows-dist/${target}.cmake" PARENT_SCOPE)
endfunction()

function(dorrin_windows_args target dist name)
  dorrin_windows_args_file(${target} args)
  file(GENERATE OUTPUT "${args}" CONTENT "\
set(EXE [==[$<TARGET_FILE:${target}>]==])
if(NOT DEFINED DIST)
  set(DIST [==[${dist}]==])
endif()
set(NAME [==[${name}]==])
set(DLL_DIRS [==[${DORRIN_WINDOWS_DLL_DIRS}]==])
set(QT_PLUGINS [==[${DORRIN_WINDOWS_PREFIX}/plugins]==])
set(LICENCE [==[${PROJECT_SOURCE_DIR}/resources/zh-cn.LICENSE.txt]==])
set(TEXT_FACE [==[${DORRIN_TEXT_FACE}]==])
set(OBJDUMP [==[${DORRIN_OBJDUMP}]==])
set(STRIP [==[${DORRIN_STRIP}]==])
set(ZIP_PROGRAM [==[${DORRIN_ZIP}]==])
set(MAKENSIS [==[${DORRIN_MAKENSIS}]==])
set(APP_ID dorrin)
set(HOMEPAGE [==[${DORRIN_HOMEPAGE}]==])
set(VERSION [==[${PROJECT_VERSION}]==])
set(ICON [==[${PROJECT_SOURCE_DIR}/resources/icon/dorrin.ico]==])
set(NSI [==[${PROJECT_SOURCE_DIR}/packaging/dorrin.nsi]==])
set(SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])
")
endfunction()

# A zip of `target` with everything it needs: <dist>/<name>.zip holding the folder <name>. The
# target <target>_zip makes it.
function(dorrin_windows_zip target dist name)
  dorrin_windows_args(${target} "${dist}" "${name}")
  dorrin_windows_args_file(${target} args)
  add_custom_target(${target}_zip
    COMMAND ${CMAKE_COMMAND} "-DARGS=${args}"
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-pack.cmake
    VERBATIM)
  add_dependencies(${target}_zip ${target})
endfunction()

# The setup program <dist>/<name>-setup.exe of the folder that dorrin_windows_zip staged (with
# the same dist and name); the target <target>_setup makes it.
function(dorrin_windows_setup target)
  dorrin_windows_args_file(${target} args)
  add_custom_target(${target}_setup
    COMMAND ${CMAKE_COMMAND} "-DARGS=${args}"
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-setup.cmake
    VERBATIM)
  add_dependencies(${target}_setup ${target}_zip)
endfunction()

dorrin_windows_zip(dorrin "${CMAKE_BINARY_DIR}/dist" "dorrin-${PROJECT_VERSION}-windows-x64")
dorrin_windows_setup(dorrin)
dorrin_windows_args_file(dorrin dorrin_args)
add_custom_target(windows_dist
  COMMAND ${CMAKE_COMMAND} "-DARGS=${dorrin_args}"
          -P ${PROJECT_SOURCE_DIR}/cmake/windows-sums.cmake
  VERBATIM)
add_dependencies(windows_dist dorrin_setup)
