# Script mode (see windows-package.cmake; ARGS names the settings): <DIST>/SHA256SUMS-windows of
# the zip, the setup program and any detached signatures beside them, in the form `sha256sum -c`
# reads. Its name says what it covers, so that it lies beside the Debian package's
# SHA256SUMS-linux in one download folder.
cmake_minimum_required(VERSION 3.25)
include("${ARGS}")

set(files "${NAME}.zip" "${NAME}-setup.exe")
file(GLOB signatures RELATIVE "${DIST}" "${DIST}/${NAME}-signatures/*")
list(SORT signatures)
list(APPEND files ${signatures})
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 "${DIST}/${file}" sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${DIST}/SHA256SUMS-windows" "${sums}")
message(STATUS "${DIST}/SHA256SUMS-windows")
