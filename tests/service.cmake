# The program built against a loopback origin where nothing listens (port 1 needs root to bind):
# start-up must fail on the store directory, log one line and exit with status 1.
set(closed_origin "https://127.0.0.1:1")
dorrin_add_program(dorrin_closed_origin "${closed_origin}" "")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME closed_origin_exit_status
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/support/check_failed_start.py
          $<TARGET_FILE:dorrin_closed_origin> "${closed_origin}/CN/zh_CN/reserve/A/stores.json")
set_tests_properties(closed_origin_exit_status PROPERTIES TIMEOUT 120)
