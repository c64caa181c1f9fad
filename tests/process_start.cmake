# A program that reports its own signal state, for the test that openers start with the
# default dispositions and an empty mask.
add_executable(signal_state support/signal_state.cpp)
add_dependencies(process_start_test signal_state)
target_compile_definitions(process_start_test PRIVATE
  DORRIN_SIGNAL_STATE="$<TARGET_FILE:signal_state>")
