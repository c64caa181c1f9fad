# What `cmake --install` puts where, and the Debian package made from it by CPack.
include(GNUInstallDirs)

# The id names the desktop entry, the metainfo and the icon; changing it loses users' menu
# entries, so it stays fixed while the addresses below may move.
set(DORRIN_APP_ID "org.dorrin.Dorrin")
set(DORRIN_HOMEPAGE "https://dorrin.example.org/" CACHE STRING
    "Project home page, named by the desktop metadata and the package")
set(DORRIN_SCREENSHOT_URL "https://dorrin.example.org/docs/main-window.png" CACHE STRING
    "Public address of docs/main-window.png for software centres")
set(DORRIN_MAINTAINER "The dorrin developers <dorrin@example.org>" CACHE STRING
    "Maintainer of the Debian package")
# Date of the release named by PROJECT_VERSION; bump both together.
set(DORRIN_RELEASE_DATE "2026-12-16")

# Folders that the install makes are world-readable whatever the umask of whoever builds, so
# that the package does not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS dorrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/zh-cn.LICENSE.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32)
  set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/dorrin.desktop.in
                 ${packaging_out}/${DORRIN_APP_ID}.desktop @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/dorrin.metainfo.xml.in
                 ${packaging_out}/${DORRIN_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${packaging_out}/${DORRIN_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${packaging_out}/${DORRIN_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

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
  set(CPACK_PACKAGE_CONTACT "${DORRIN_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watcher for in-store phone reservation stock")
  set(CPACK_PACKAGE_DESCRIPTION
      "Desktop watcher for the retailer's in-store phone reservation service in mainland China.
It reads the stock of every watched store and phone configuration about once a second and
opens the store's reservation page in the default browser as soon as one is in stock.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORRIN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DORRIN_HOMEPAGE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Not found by linking: Qt loads its platform plugin at run time, and every fetch verifies
  # the service's certificate against the system's roots. The browser opens through xdg-open.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  include(CPack)
endif()
