# The desktop metadata and the Debian package that `make package` makes (Linux only).
if(NOT WIN32)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  find_program(APPSTREAMCLI appstreamcli REQUIRED)

  add_test(NAME install_desktop_entry_valid
    COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_BINARY_DIR}/packaging/${DORRIN_APP_ID}.desktop)
  # desktop-file-validate exits 0 on hints (an entry in two main menu categories shows twice),
  # so any line it prints fails the test.
  set_tests_properties(install_desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  add_test(NAME install_metainfo_valid
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/check_metainfo.sh
            ${PROJECT_BINARY_DIR}/packaging/${DORRIN_APP_ID}.metainfo.xml "${DORRIN_HOMEPAGE}")

  add_test(NAME install_deb_package
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/check_deb.sh
            ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/deb_check
            ${DORRIN_APP_ID} ${PROJECT_VERSION})
  # Stripping and the dependency scan take minutes on a loaded machine or a sanitizer build.
  set_tests_properties(install_deb_package PROPERTIES TIMEOUT 900)
endif()
