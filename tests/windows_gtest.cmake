# GoogleTest for the Windows builds, included from tests/CMakeLists.txt before any test program.
#
# Cross compiling, GoogleTest is built from source with the same toolchain (Debian's googletest
# package ships the source in /usr/src/googletest), and the programs run under Wine through
# cmake/wine.cmake. Every Windows test program starts from windows_test_main.cpp instead of
# gtest_main, so that a crash fails the test at once instead of waiting on an error box.
if(CMAKE_CROSSCOMPILING)
  include(gtest_from_source.cmake)
  include("${PROJECT_SOURCE_DIR}/cmake/wine.cmake")
else()
  find_package(GTest REQUIRED)
endif()

add_library(vq_gtest_main STATIC windows_test_main.cpp)
target_link_libraries(vq_gtest_main PUBLIC GTest::gtest PRIVATE project_warnings)
set(VQ_GTEST_MAIN vq_gtest_main)
