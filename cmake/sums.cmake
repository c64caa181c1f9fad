# The checksum files of a release, SHA256SUMS-linux and SHA256SUMS-windows, in the form that
# `sha256sum -c` reads in the folder that holds them: writes `out` with a line for each file
# given after `base`, named by its path relative to `base`.
function(dorrin_write_sums out base)
  cmake_path(ABSOLUTE_PATH base NORMALIZE)
  set(sums "")
  foreach(file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${base}" NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${base}" OUTPUT_VARIABLE name)
    file(SHA256 "${path}" sum)
    string(APPEND sums "${sum}  ${name}\n")
  endforeach()
  file(WRITE "${out}" "${sums}")
endfunction()
