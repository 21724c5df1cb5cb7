# GoogleTest for the Windows builds, included from tests/CMakeLists.txt before any test program.
#
# Cross compiling, GoogleTest is built from source with the same toolchain (Debian's googletest
# package ships the source in /usr/src/googletest), and the programs run under Wine through
# cmake/wine.cmake. Every Windows test program starts from windows_test_main.cpp instead of
# gtest_main, so that a crash fails the test at once instead of waiting on an error box.
if(CMAKE_CROSSCOMPILING)
  set(VQ_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest source tree to build with the cross toolchain")
  if(NOT EXISTS "${VQ_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest source in ${VQ_GOOGLETEST_SOURCE_DIR}. "
                        "Install it with: apt-get install -y googletest")
  endif()
  # Only GoogleTest itself, as static libraries, nothing installed; the NEW policy lets these
  # plain variables answer its option() calls.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  set(BUILD_SHARED_LIBS OFF)
  set(gtest_disable_pthreads ON)
  add_subdirectory("${VQ_GOOGLETEST_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
  include("${PROJECT_SOURCE_DIR}/cmake/wine.cmake")
else()
  find_package(GTest REQUIRED)
endif()

add_library(vq_gtest_main STATIC windows_test_main.cpp)
target_link_libraries(vq_gtest_main PUBLIC GTest::gtest PRIVATE project_warnings)
set(VQ_GTEST_MAIN vq_gtest_main)
