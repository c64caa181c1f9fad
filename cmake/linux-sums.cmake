# CPack's post-build script (CPACK_POST_BUILD_SCRIPTS, install.cmake): SHA256SUMS-linux beside
# the packages, in the form `sha256sum -c` reads. Its name says what it covers, so that it lies
# beside the Windows files' SHA256SUMS-windows in one download folder.
# The packages are summed where CPack made them, before it copies them to where they go:
# CPACK_PACKAGE_DIRECTORY (cpack -B, or the build folder).
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 "${package}" sum)
  get_filename_component(name "${package}" NAME)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
if(sums STREQUAL "")
  message(FATAL_ERROR "linux-sums: CPack made no package")
endif()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS-linux" "${sums}")
