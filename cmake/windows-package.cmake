# The Windows zip: dorrin.exe, the DLLs it loads (found by walking the PE import tables), the Qt
# plugins it needs, and the font's licence text; and the NSIS setup program of the same files.
# `cmake --build --preset windows --target windows_dist` (make windows) makes
# build/windows/dist/dorrin-<version>-windows-x64.zip and dorrin-<version>-windows-x64-setup.exe.
find_program(DORRIN_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(DORRIN_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
find_program(DORRIN_MAKENSIS NAMES makensis REQUIRED)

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

# A zip of `target` with everything it needs: <dist>/<name>.zip holding the folder <name>. The
# target <target>_zip makes it.
function(dorrin_windows_zip target dist name)
  add_custom_target(${target}_zip
    COMMAND ${CMAKE_COMMAND}
            -DEXE=$<TARGET_FILE:${target}>
            -DSTAGE=${dist}/${name}
            -DZIP=${dist}/${name}.zip
            "-DDLL_DIRS=${DORRIN_WINDOWS_DLL_DIRS}"
            -DQT_PLUGINS=${DORRIN_WINDOWS_PREFIX}/plugins
            -DLICENCE=${PROJECT_SOURCE_DIR}/resources/zh-cn.LICENSE.txt
            -DOBJDUMP=${DORRIN_OBJDUMP}
            -DSTRIP=${DORRIN_STRIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-pack.cmake
    VERBATIM)
  add_dependencies(${target}_zip ${target})
endfunction()

# The setup program <dist>/<name>-setup.exe of the folder that dorrin_windows_zip staged; the
# target <target>_setup makes it.
function(dorrin_windows_setup target dist name)
  add_custom_target(${target}_setup
    COMMAND ${CMAKE_COMMAND}
            -DSTAGE=${dist}/${name}
            -DSETUP=${dist}/${name}-setup.exe
            -DNAME=${name}
            -DAPP_ID=dorrin
            -DVERSION=${PROJECT_VERSION}
            -DEXE_NAME=$<TARGET_FILE_NAME:${target}>
            -DICON=${PROJECT_SOURCE_DIR}/resources/icon/dorrin.ico
            -DNSI=${PROJECT_SOURCE_DIR}/packaging/dorrin.nsi
            -DMAKENSIS=${DORRIN_MAKENSIS}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-setup.cmake
    VERBATIM)
  add_dependencies(${target}_setup ${target}_zip)
endfunction()

dorrin_windows_zip(dorrin "${CMAKE_BINARY_DIR}/dist" "dorrin-${PROJECT_VERSION}-windows-x64")
dorrin_windows_setup(dorrin "${CMAKE_BINARY_DIR}/dist" "dorrin-${PROJECT_VERSION}-windows-x64")
add_custom_target(windows_dist)
add_dependencies(windows_dist dorrin_zip dorrin_setup)
