# GoogleTest for the WebAssembly build, included from tests/CMakeLists.txt before any test
# program: built from source with emscripten, the programs run under Node (the toolchain's
# emulator) with the machine's own file system (NODERAWFS), so that temporary folders and
# profiles are real files as in the native build.
include(gtest_from_source.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/node_programs.cmake)
# GoogleTest's main as objects of each program rather than an archive of its own, so that the
# link line names the GoogleTest archive once: a main module (module_test) takes every archive
# whole, and one named twice would define everything twice.
add_library(vq_gtest_main OBJECT "${VQ_GOOGLETEST_SOURCE_DIR}/googletest/src/gtest_main.cc")
target_link_libraries(vq_gtest_main PUBLIC GTest::gtest)
set(VQ_GTEST_MAIN vq_gtest_main)
