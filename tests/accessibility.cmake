# The window as assistive technology reads it, on an X display with the AT-SPI bus of a D-Bus
# session of its own (tests/tools/accessibility-session), instead of the offscreen platform.
add_executable(gui_accessibility_test ${CMAKE_CURRENT_SOURCE_DIR}/gui_accessibility_test.cpp)
set_target_properties(gui_accessibility_test PROPERTIES AUTOMOC ON)
target_link_libraries(gui_accessibility_test PRIVATE dorrin_gui dorrin_test_support Qt6::Test)
add_test(NAME gui_accessibility_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tools/accessibility-session
          $<TARGET_FILE:gui_accessibility_test>)
set_tests_properties(gui_accessibility_test PROPERTIES TIMEOUT 300)
