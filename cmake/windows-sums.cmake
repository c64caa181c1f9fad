# Script mode (see windows-package.cmake; ARGS names the settings): <DIST>/SHA256SUMS of the zip,
# the setup program and any detached signatures beside them, in the form `sha256sum -c` reads.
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
file(WRITE "${DIST}/SHA256SUMS" "${sums}")
message(STATUS "${DIST}/SHA256SUMS")
