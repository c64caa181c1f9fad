# The program built against a loopback origin where nothing listens (port 1 needs root to bind):
# start-up must fail on the store directory, log one line and exit with status 1.
set(closed_origin "https://127.0.0.1:1")
dorrin_add_program(dorrin_closed_origin "${closed_origin}" "")
# Source paths in dorrin_add_program resolve against the calling directory; point it at the
# program's entry explicitly.
get_property(closed_origin_sources TARGET dorrin_closed_origin PROPERTY SOURCES)
list(TRANSFORM closed_origin_sources REPLACE "^app/" "${PROJECT_SOURCE_DIR}/app/")
set_property(TARGET dorrin_closed_origin PROPERTY SOURCES ${closed_origin_sources})
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME closed_origin_exit_status
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/support/check_failed_start.py
          $<TARGET_FILE:dorrin_closed_origin> "${closed_origin}/CN/zh_CN/reserve/A/stores.json")
set_tests_properties(closed_origin_exit_status PROPERTIES TIMEOUT 120)
