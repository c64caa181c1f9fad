# Script mode: writes OUT, the notices of the third-party works that a release ships beside the
# program's own MIT-licensed code (SOURCE_DIR/LICENSE). Always the text face; with STAGE, the
# staged Windows program folder, also every DLL in it, each named with its licence and the
# Debian source package and version it was built from, followed by Debian's copyright file of
# each package and the licence texts it refers to. That is the offer of source that the LGPL
# asks for Qt. The DLLs are those actually staged, and the versions those of the packages
# installed, so the file cannot go stale; a staged DLL that no entry below names stops the build.
#
#   cmake -DOUT=FILE -DSOURCE_DIR=DIR -DVERSION=X.Y [-DSTAGE=DIR] -P third-party-notices.cmake
cmake_minimum_required(VERSION 3.25)

# File name (regular expression, lower case) | Debian binary package whose source was built |
# component | SPDX licence expression. The libraries that scripts/windows-deps builds are named
# by the host package whose source version it takes; the others come with the toolchain's
# packages as they are.
set(DORRIN_NOTICE_ENTRIES
    "^qt6[a-z]+\\.dll$|qt6-base-dev|Qt 6 (qtbase)|LGPL-3.0-only"
    "^platforms/qwindows\\.dll$|qt6-base-dev|Qt 6 (qtbase)|LGPL-3.0-only"
    "^styles/[a-z0-9]+\\.dll$|qt6-base-dev|Qt 6 (qtbase)|LGPL-3.0-only"
    "^libcurl(-[0-9]+)?\\.dll$|libcurl4-openssl-dev|libcurl|curl"
    "^libnghttp2(-[0-9]+)?\\.dll$|libnghttp2-14|nghttp2|MIT"
    "^zlib1\\.dll$|libz-mingw-w64|zlib|Zlib"
    "^libstdc\\+\\+-6\\.dll$|gcc-mingw-w64-x86-64-posix-runtime|GCC runtime (libstdc++)|GPL-3.0-or-later WITH GCC-exception-3.1"
    "^libgcc_s_seh-1\\.dll$|gcc-mingw-w64-x86-64-posix-runtime|GCC runtime (libgcc)|GPL-3.0-or-later WITH GCC-exception-3.1"
    "^libwinpthread-1\\.dll$|mingw-w64-x86-64-dev|MinGW-w64 winpthreads|MIT AND BSD-3-Clause")

# Licence texts that Debian's copyright files refer to instead of quoting them.
set(DORRIN_NOTICE_COMMON_LICENCES GPL-3 LGPL-3)

function(dorrin_source_of package out)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" ${package}
                  OUTPUT_VARIABLE source RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR source STREQUAL "")
    message(FATAL_ERROR "third-party-notices: ${package} is not installed")
  endif()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

function(dorrin_third_party_notices)
  file(READ "${SOURCE_DIR}/resources/zh-cn.LICENSE.txt" font_licence)
  # The project's licence by the name it is shipped under: LICENSE.txt in the Windows folder,
  # Debian's copyright file in the package.
  if(DEFINED STAGE AND NOT STAGE STREQUAL "")
    set(own_licence "LICENSE.txt")
  else()
    set(own_licence "copyright")
  endif()
  set(text "Third-party works shipped with dorrin ${VERSION}
======================================================================

dorrin's own code is under the MIT licence, in ${own_licence} beside this
file. The works below are shipped with it under their own licences.

AR PL KaitiM GB, the text face
  File:     zh-cn.ttf, beside this file
  Licence:  Arphic-1999 (ARPHIC PUBLIC LICENSE), its text in
            zh-cn.LICENSE.txt beside this file
  Modified: dorrin's scripts/text-face adds a second table directory that
            presents the same glyphs as the family's Bold style; the file
            says so in its description. zh-cn.ttf here is that modified
            font, the very bytes the program embeds, freely available to
            all under the same licence.
")
  set(packages "")
  if(DEFINED STAGE AND NOT STAGE STREQUAL "")
    file(GLOB_RECURSE dlls LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*.dll")
    list(SORT dlls)
    set(components "")
    foreach(dll IN LISTS dlls)
      string(TOLOWER "${dll}" key)
      set(matched "")
      foreach(entry IN LISTS DORRIN_NOTICE_ENTRIES)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 pattern)
        if(key MATCHES "${pattern}")
          set(matched "${fields}")
          break()
        endif()
      endforeach()
      if(NOT matched)
        message(FATAL_ERROR "third-party-notices: no entry for ${dll}; add its component to "
                            "cmake/third-party-notices.cmake")
      endif()
      list(GET matched 1 package)
      list(GET matched 2 component)
      list(GET matched 3 spdx)
      string(MAKE_C_IDENTIFIER "${component}" id)
      if(NOT id IN_LIST components)
        list(APPEND components ${id})
        set(files_${id} "")
        set(package_${id} "${package}")
        set(name_${id} "${component}")
        set(spdx_${id} "${spdx}")
        list(APPEND packages ${package})
      endif()
      list(APPEND files_${id} "${dll}")
    endforeach()
    list(REMOVE_DUPLICATES packages)

    string(APPEND text "
The libraries of the Windows program
----------------------------------------------------------------------
Each was built from the Debian source package and version named here,
with Debian's own patches applied, and with MinGW-w64; the source is
Debian's source package: `apt-get source NAME=VERSION` on Debian, or
https://snapshot.debian.org/package/NAME/VERSION/ . Qt is used under
the LGPL 3: dorrin.exe links it dynamically, so Qt6*.dll may be replaced
by any build of the same Qt version. Debian's copyright file of each
package follows at the end, with the copyright notices and licence texts
of every part of it (Qt's bundled third-party code included).
")
    foreach(id IN LISTS components)
      dorrin_source_of(${package_${id}} source)
      string(REPLACE " " ";" source_fields "${source}")
      list(GET source_fields 0 source_name)
      list(GET source_fields 1 source_version)
      list(JOIN files_${id} ", " file_list)
      string(APPEND text "
${name_${id}}
  Files:    ${file_list}
  Licence:  ${spdx_${id}}
  Source:   Debian source package ${source_name} ${source_version}
            https://snapshot.debian.org/package/${source_name}/${source_version}/
")
      if(IS_DIRECTORY "${SOURCE_DIR}/scripts/windows-deps-patches/${source_name}")
        file(GLOB patches RELATIVE "${SOURCE_DIR}"
             "${SOURCE_DIR}/scripts/windows-deps-patches/${source_name}/*.patch")
        list(SORT patches)
        foreach(patch IN LISTS patches)
          string(APPEND text "  Patched:  after Debian's patches, with ${patch} (below)\n")
        endforeach()
        set(patches_${id} "${patches}")
      endif()
    endforeach()

    foreach(id IN LISTS components)
      foreach(patch IN LISTS patches_${id})
        file(READ "${SOURCE_DIR}/${patch}" patch_text)
        string(APPEND text "
======================================================================
The patch ${patch}
======================================================================

${patch_text}")
      endforeach()
    endforeach()
  endif()

  string(APPEND text "
======================================================================
zh-cn.LICENSE.txt: the text face's licence
======================================================================

${font_licence}")
  foreach(package IN LISTS packages)
    set(copyright "/usr/share/doc/${package}/copyright")
    if(NOT EXISTS "${copyright}")
      message(FATAL_ERROR "third-party-notices: no ${copyright}")
    endif()
    file(READ "${copyright}" copyright_text)
    string(APPEND text "
======================================================================
Debian's copyright file of ${package}
======================================================================

${copyright_text}")
  endforeach()
  if(packages)
    foreach(licence IN LISTS DORRIN_NOTICE_COMMON_LICENCES)
      file(READ "/usr/share/common-licenses/${licence}" licence_text)
      string(APPEND text "
======================================================================
/usr/share/common-licenses/${licence}
======================================================================

${licence_text}")
    endforeach()
  endif()
  # CRLF on Windows, where Notepad may open it; the bytes depend on nothing but the inputs.
  if(packages)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE "${OUT}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(setting OUT SOURCE_DIR VERSION)
    if(NOT DEFINED ${setting})
      message(FATAL_ERROR "third-party-notices: ${setting} not given")
    endif()
  endforeach()
  dorrin_third_party_notices()
endif()
