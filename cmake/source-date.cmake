# The one place of the rule for release file times. Included by the packing scripts and, through
# CPACK_PROJECT_CONFIG_FILE (install.cmake), by CPack: sets SOURCE_DATE_EPOCH (and the
# environment's, for the tools that read it, such as strip's PE time stamp and CPack's file
# times) to the environment's value or else to the time of the last commit of SOURCE_DIR, so
# that the file times of a package are those of its sources.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE_DIR} is no git checkout: set SOURCE_DATE_EPOCH (the release's "
                        "time, in seconds since 1970)")
  endif()
endif()
if(NOT SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
