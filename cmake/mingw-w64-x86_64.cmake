# Cross build for 64-bit Windows with MinGW-w64 (posix threads), against the libraries that
# scripts/windows-deps builds. DORRIN_WINDOWS_PREFIX names that prefix (cache variable or
# environment variable); Qt's host tools come from the host's own Qt of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_STRIP ${triple}-strip)
# No link time in the PE headers (windows-pack.cmake's strip writes SOURCE_DATE_EPOCH there).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")

if(NOT DORRIN_WINDOWS_PREFIX AND DEFINED ENV{DORRIN_WINDOWS_PREFIX})
  set(DORRIN_WINDOWS_PREFIX "$ENV{DORRIN_WINDOWS_PREFIX}")
endif()
if(NOT DORRIN_WINDOWS_PREFIX)
  message(FATAL_ERROR "DORRIN_WINDOWS_PREFIX is not set: run scripts/windows-deps and pass the "
                      "prefix it prints (make windows does both)")
endif()
set(DORRIN_WINDOWS_PREFIX "${DORRIN_WINDOWS_PREFIX}" CACHE PATH
    "Prefix of the Windows libraries built by scripts/windows-deps")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DORRIN_WINDOWS_PREFIX)

# The import tables are laid out in the same order wherever the prefix lies (see the launcher).
get_filename_component(dorrin_windows_link "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-link"
                       ABSOLUTE)
set(CMAKE_C_LINKER_LAUNCHER "${dorrin_windows_link};${DORRIN_WINDOWS_PREFIX}")
set(CMAKE_CXX_LINKER_LAUNCHER "${dorrin_windows_link};${DORRIN_WINDOWS_PREFIX}")

set(CMAKE_FIND_ROOT_PATH "${DORRIN_WINDOWS_PREFIX};/usr/${triple}")
set(CMAKE_PREFIX_PATH "${DORRIN_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH "/usr" CACHE PATH "Host Qt with the build tools")
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake" CACHE PATH "Host Qt's CMake files")
