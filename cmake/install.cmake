# What `cmake --install` puts where, and the Debian package made from it by CPack.
include(GNUInstallDirs)

# The id names the desktop entry, the metainfo and the icon; changing it loses users' menu
# entries, so it stays fixed while the addresses below may move.
set(DORRIN_APP_ID "org.dorrin.Dorrin")
# Addresses of a release, given on the command line (-DDORRIN_HOMEPAGE=https://...); a field
# whose address is not given is left out of the metadata and the package, so that no build
# names an address that is not the project's.
set(DORRIN_HOMEPAGE "" CACHE STRING
    "Project home page, named by the desktop metadata and the package (left out when empty)")
set(DORRIN_SCREENSHOT_URL "" CACHE STRING
    "Public address of docs/main-window.png for software centres (left out when empty)")
# Debian wants "name <address>"; without one, the package names the developers alone.
set(DORRIN_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, \"name <address>\" (the developers' name alone when empty)")
if(DORRIN_MAINTAINER STREQUAL "")
  set(DORRIN_PACKAGE_MAINTAINER "The dorrin developers")
else()
  set(DORRIN_PACKAGE_MAINTAINER "${DORRIN_MAINTAINER}")
endif()

# Folders that the install makes are world-readable whatever the umask of whoever builds, so
# that the package does not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS dorrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The text face as the program embeds it (modified by scripts/text-face), beside its licence,
# which keeps its own name and text; and the notices that name it.
set(DORRIN_NOTICES "${PROJECT_BINARY_DIR}/packaging/THIRD-PARTY-NOTICES.txt")
add_custom_command(
  OUTPUT "${DORRIN_NOTICES}"
  COMMAND "${CMAKE_COMMAND}" "-DOUT=${DORRIN_NOTICES}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "-DVERSION=${PROJECT_VERSION}" -P "${PROJECT_SOURCE_DIR}/cmake/third-party-notices.cmake"
  DEPENDS cmake/third-party-notices.cmake resources/zh-cn.LICENSE.txt
  VERBATIM)
add_custom_target(dorrin_notices ALL DEPENDS "${DORRIN_NOTICES}")
install(FILES ${PROJECT_SOURCE_DIR}/resources/zh-cn.LICENSE.txt "${DORRIN_TEXT_FACE}"
        "${DORRIN_NOTICES}" DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32)
  set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
  set(DORRIN_METAINFO_URL "")
  set(DORRIN_COPYRIGHT_FIELDS "")
  if(NOT DORRIN_MAINTAINER STREQUAL "")
    string(APPEND DORRIN_COPYRIGHT_FIELDS "Upstream-Contact: ${DORRIN_MAINTAINER}\n")
  endif()
  if(NOT DORRIN_HOMEPAGE STREQUAL "")
    set(DORRIN_METAINFO_URL "\n  <url type=\"homepage\">${DORRIN_HOMEPAGE}</url>")
    string(APPEND DORRIN_COPYRIGHT_FIELDS "Source: ${DORRIN_HOMEPAGE}\n")
  endif()
  if(DORRIN_SCREENSHOT_URL STREQUAL "")
    set(DORRIN_METAINFO_SCREENSHOTS "")
  else()
    set(DORRIN_METAINFO_SCREENSHOTS "
  <screenshots>
    <screenshot type=\"default\">
      <caption>The main window with its store and model drop-downs</caption>
      <image>${DORRIN_SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/dorrin.desktop.in
                 ${packaging_out}/${DORRIN_APP_ID}.desktop @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/dorrin.metainfo.xml.in
                 ${packaging_out}/${DORRIN_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${packaging_out}/${DORRIN_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${packaging_out}/${DORRIN_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

  # Debian's copyright file (machine-readable), with the licence texts quoted in its format:
  # each line indented by one space, an empty line as " .".
  function(dorrin_dep5_text file out)
    file(READ "${file}" text)
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(quoted "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "[ \t]+$" "" line "${line}")
      if(line STREQUAL "")
        string(APPEND quoted " .\n")
      else()
        string(APPEND quoted " ${line}\n")
      endif()
    endforeach()
    string(REGEX REPLACE "\n$" "" quoted "${quoted}")
    set(${out} "${quoted}" PARENT_SCOPE)
  endfunction()
  dorrin_dep5_text(${PROJECT_SOURCE_DIR}/LICENSE DORRIN_LICENSE_MIT)
  dorrin_dep5_text(${PROJECT_SOURCE_DIR}/resources/zh-cn.LICENSE.txt DORRIN_LICENSE_FONT)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${packaging_out}/copyright @ONLY)
  install(FILES ${packaging_out}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The changelog (a native package's: changelog.gz) and the manual page, compressed without
  # a name or time stamp in the gzip header, so that their bytes are the sources'.
  execute_process(COMMAND date -u -R -d "${DORRIN_RELEASE_DATE}"
                  OUTPUT_VARIABLE DORRIN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_out}/changelog @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/dorrin.1.in ${packaging_out}/dorrin.1 @ONLY)
  foreach(doc changelog dorrin.1)
    add_custom_command(
      OUTPUT ${packaging_out}/${doc}.gz
      COMMAND gzip -n -9 -c ${packaging_out}/${doc} > ${packaging_out}/${doc}.gz
      DEPENDS ${packaging_out}/${doc}
      VERBATIM)
  endforeach()
  add_custom_target(dorrin_package_docs ALL
                    DEPENDS ${packaging_out}/changelog.gz ${packaging_out}/dorrin.1.gz)
  install(FILES ${packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${packaging_out}/dorrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(DORRIN_ICON_SIZES 16 32 48 64 128 256)
  foreach(size IN LISTS DORRIN_ICON_SIZES)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/dorrin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${DORRIN_APP_ID}.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/dorrin.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
          RENAME ${DORRIN_APP_ID}.svg)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME dorrin)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${DORRIN_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watcher for in-store phone reservation stock")
  # Lines of at most 80 columns, as Debian's tools show them.
  set(CPACK_PACKAGE_DESCRIPTION
      "Desktop watcher for the retailer's in-store phone reservation service in
mainland China. It reads the stock of every watched store and phone
configuration about once a second and opens the store's reservation page in
the default browser as soon as one is in stock.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  # The package's file times: SOURCE_DATE_EPOCH as source-date.cmake sets it, read by CPack
  # from this file before it packs.
  set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/linux-sums.cmake")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack-source-date.cmake")
  file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT "\
set(SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/source-date.cmake]==])
")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORRIN_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(NOT DORRIN_HOMEPAGE STREQUAL "")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DORRIN_HOMEPAGE}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Not found by linking: Qt loads its platform plugin at run time, and every fetch verifies
  # the service's certificate against the system's roots. The browser opens through xdg-open.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  include(CPack)
endif()
