# Start-up end to end against the local HTTPS test service: ending at once with status 0 while
# requests are in flight.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(gui_startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/gui_startup_probe.cpp)
target_link_libraries(gui_startup_probe PRIVATE dorrin_gui dorrin_test_support)
foreach(mode IN ITEMS exit close)
  add_test(NAME gui_startup_${mode}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/gui_startup_check.py
            $<TARGET_FILE:gui_startup_probe> ${mode})
  set_tests_properties(gui_startup_${mode} PROPERTIES TIMEOUT 120)
endforeach()

# The demo variant: the program itself, pointed at the local test service on a fixed loopback
# port and trusting the CA that the service makes in a fixed directory (scripts/screenshot).
set(DORRIN_DEMO_PORT 47443 CACHE STRING "Loopback port of the demo variant's test service")
set(demo_service_dir "${CMAKE_CURRENT_BINARY_DIR}/demo-service")
dorrin_add_program(dorrin_demo "https://127.0.0.1:${DORRIN_DEMO_PORT}" "${demo_service_dir}/ca.pem")
add_executable(gui_demo_service ${CMAKE_CURRENT_SOURCE_DIR}/gui_demo_service.cpp)
target_link_libraries(gui_demo_service PRIVATE dorrin_test_support)
add_executable(gui_screen_grab ${CMAKE_CURRENT_SOURCE_DIR}/gui_screen_grab.cpp)
target_link_libraries(gui_screen_grab PRIVATE Qt6::Gui)
