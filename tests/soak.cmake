# The long run of `make soak`; not part of the test suite, so built only on request.
add_executable(soak EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/soak.cpp)
target_link_libraries(soak PRIVATE dorrin_gui dorrin_test_support)
if(NOT DORRIN_SANITIZE)
  # LeakSanitizer on its own needs no instrumentation: it takes over the allocator at link time
  # and reports what is still unreachable at exit.
  target_link_options(soak PRIVATE -fsanitize=leak)
endif()
