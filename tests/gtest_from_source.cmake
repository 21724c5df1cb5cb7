# GoogleTest built from source with the build's own toolchain, for the cross builds (Windows,
# WebAssembly): Debian's googletest package ships the source in /usr/src/googletest. Only
# GoogleTest itself, as static libraries, nothing installed; it defines GTest::gtest.
set(VQ_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest source tree to build with the cross toolchain")
if(NOT EXISTS "${VQ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest source in ${VQ_GOOGLETEST_SOURCE_DIR}. "
                      "Install it with: apt-get install -y googletest")
endif()
# The NEW policy lets these plain variables answer its option() calls.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
set(BUILD_SHARED_LIBS OFF)
set(gtest_disable_pthreads ON)
add_subdirectory("${VQ_GOOGLETEST_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/googletest"
                 EXCLUDE_FROM_ALL SYSTEM)
