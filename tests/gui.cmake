# Start-up end to end against the local HTTPS test service: ending at once with status 0 while
# requests are in flight, and the screenshot that scripts/screenshot saves under docs/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(gui_startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/gui_startup_probe.cpp)
target_link_libraries(gui_startup_probe PRIVATE dorrin_gui dorrin_test_support)
foreach(mode IN ITEMS exit close shot)
  add_test(NAME gui_startup_${mode}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/gui_startup_check.py
            $<TARGET_FILE:gui_startup_probe> ${mode})
  set_tests_properties(gui_startup_${mode} PROPERTIES TIMEOUT 120)
endforeach()
