# VQ_FUZZ=ON builds the libFuzzer targets of fuzz/ (clang only; the `fuzz` preset). Every target
# of the project then carries libFuzzer's coverage instrumentation, so that the fuzzers see into
# the libraries they drive; only the fuzz targets link libFuzzer's main.
option(VQ_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(VQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VQ_FUZZ needs clang (libFuzzer); use the `fuzz` preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
