# CPack's post-build script (CPACK_POST_BUILD_SCRIPTS, install.cmake): SHA256SUMS-linux beside
# the packages. Its name says what it covers, so that it lies beside the Windows files'
# SHA256SUMS-windows in one download folder.
# The packages are summed where CPack made them, before it copies them to where they go:
# CPACK_PACKAGE_DIRECTORY (cpack -B, or the build folder).
include("${CMAKE_CURRENT_LIST_DIR}/sums.cmake")
if(NOT CPACK_PACKAGE_FILES)
  message(FATAL_ERROR "linux-sums: CPack made no package")
endif()
list(GET CPACK_PACKAGE_FILES 0 first)
get_filename_component(made_in "${first}" DIRECTORY)
dorrin_write_sums("${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS-linux" "${made_in}" ${CPACK_PACKAGE_FILES})
