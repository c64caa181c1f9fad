# Script mode (see windows-package.cmake; ARGS names the settings): <DIST>/SHA256SUMS-windows of
# the zip, the setup program and any detached signatures beside them. Its name says what it
# covers, so that it lies beside the Debian package's SHA256SUMS-linux in one download folder.
cmake_minimum_required(VERSION 3.25)
include("${ARGS}")
include("${CMAKE_CURRENT_LIST_DIR}/windows-signatures.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/sums.cmake")

file(GLOB signatures "${SIG_FOLDER}/*")
list(SORT signatures)
dorrin_write_sums("${DIST}/SHA256SUMS-windows" "${DIST}" "${NAME}.zip" "${NAME}-setup.exe"
                  ${signatures})
message(STATUS "${DIST}/SHA256SUMS-windows")
