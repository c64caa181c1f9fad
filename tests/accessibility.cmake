# The window as assistive technology reads it, on an X display with the AT-SPI bus of a D-Bus
# session of its own (tests/tools/accessibility-session), instead of the offscreen platform.
add_executable(gui_accessibility_test ${CMAKE_CURRENT_SOURCE_DIR}/gui_accessibility_test.cpp)
set_target_properties(gui_accessibility_test PROPERTIES AUTOMOC ON)
target_link_libraries(gui_accessibility_test PRIVATE dorrin_gui dorrin_test_support Qt6::Test)
add_test(NAME gui_accessibility_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/accessibility-session
          $<TARGET_FILE:gui_accessibility_test>)
set_tests_properties(gui_accessibility_test PROPERTIES TIMEOUT 300)

# From start to a match by the keyboard alone, read through AT-SPI as a screen reader reads it:
# the whole program against the local test service, driven and heard from outside by pyatspi.
# Not under the thread sanitizer: the whole program on a real display, whose X event thread and
# D-Bus thread hand over under locks inside the uninstrumented Qt and xcb libraries (as for the
# theme's Xvfb test); the offscreen keyboard tests of the same code stay checked.
if(DORRIN_SANITIZE MATCHES "thread")
  return()
endif()
# pyatspi is Debian's (python3-pyatspi), for Debian's own interpreter.
find_program(DORRIN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_executable(gui_keyboard_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/gui_keyboard_probe.cpp)
target_link_libraries(gui_keyboard_probe PRIVATE dorrin_gui dorrin_test_support)
add_test(NAME gui_keyboard_reader
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/accessibility-session
          ${DORRIN_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/support/check_keyboard_reader.py
          $<TARGET_FILE:gui_keyboard_probe>)
set_tests_properties(gui_keyboard_reader PROPERTIES TIMEOUT 300)
