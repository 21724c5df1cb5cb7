# WebAssembly-only test settings, included from tests/CMakeLists.txt in the web build.

# module_test opens libvelquorandine.so with dlopen, as a native host opens the library: it is
# linked as a main module, which carries the whole C and C++ libraries for the side module. A
# main module takes every archive whole, so its link line may name each archive once only: its
# libraries are given anew in one order in which nothing needs repeating.
target_link_options(module_test PRIVATE -sMAIN_MODULE=1
                    "--js-library=${CMAKE_CURRENT_SOURCE_DIR}/web_dylink_signatures.js")
set_property(TARGET module_test APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/web_dylink_signatures.js)
set_property(TARGET module_test PROPERTY LINK_LIBRARIES vq_gtest_main vq_loader GTest::gtest
                                                        vq_includes project_warnings
                                                        project_floating_point)
