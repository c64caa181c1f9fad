# Start-up end to end against the local HTTPS test service: ending at once with status 0 while
# requests are in flight; and a fatal message of the toolkit going to the runtime's log.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(gui_startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/gui_startup_probe.cpp)
target_link_libraries(gui_startup_probe PRIVATE dorrin_gui dorrin_test_support)
foreach(mode IN ITEMS exit close fatal)
  add_test(NAME gui_startup_${mode}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/gui_startup_check.py
            $<TARGET_FILE:gui_startup_probe> ${mode})
  set_tests_properties(gui_startup_${mode} PROPERTIES TIMEOUT 120)
endforeach()

# Grabs the demo variant's window for scripts/screenshot.
add_executable(gui_screen_grab ${CMAKE_CURRENT_SOURCE_DIR}/tools/gui_screen_grab.cpp)
target_link_libraries(gui_screen_grab PRIVATE Qt6::Gui)

# Start-up to the window's first paint, for the start-up figure.
add_executable(gui_first_paint_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/gui_first_paint_probe.cpp)
target_link_libraries(gui_first_paint_probe PRIVATE dorrin_gui dorrin_test_support)
