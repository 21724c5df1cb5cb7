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

# The page in headless Chromium and the module under Node, against the native host (and the DLL
# under Wine, where the Windows build is there: test-all builds it before this one). They need a
# native build of the tree for the host (test-all builds release first), Chromium, and
# puppeteer-core in tests/browser (npm ci there).
set(VQ_NATIVE_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/release"
    CACHE PATH "A native build of this tree, for the tests that compare with it")
set(VQ_WIN32_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/win32"
    CACHE PATH "A Windows build of this tree, for the tests that compare with it, if there is one")
add_test(NAME web_replay_matches_native_host
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web_replay_cross_test.sh ${VQ_NATIVE_BUILD_DIR}
                 ${PROJECT_BINARY_DIR}/page ${VQ_NODE} ${CMAKE_CURRENT_BINARY_DIR}/web_replay_cross
                 ${VQ_WIN32_BUILD_DIR})
set_tests_properties(web_replay_matches_native_host PROPERTIES TIMEOUT 900)
# A tone fed to Chromium as the microphone lights its columns; a setting changed in the page is
# there again after a reload (IndexedDB).
add_test(NAME page_microphone_tone
         COMMAND ${VQ_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/page_test.mjs microphone
                 ${PROJECT_BINARY_DIR}/page ${CMAKE_CURRENT_BINARY_DIR}/page_microphone_tone.png)
add_test(NAME page_settings_survive_reload
         COMMAND ${VQ_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/page_test.mjs settings
                 ${PROJECT_BINARY_DIR}/page)
set_tests_properties(page_microphone_tone page_settings_survive_reload PROPERTIES TIMEOUT 300)
# Whole and damaged record files read by web/replay.mjs as by the native replay program.
add_test(NAME web_records_read_as_natively
         COMMAND ${VQ_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web_record_errors_test.mjs
                 ${VQ_NATIVE_BUILD_DIR}/module/velquorandine-replay ${PROJECT_BINARY_DIR}/page/replay.mjs
                 ${CMAKE_CURRENT_BINARY_DIR}/web_record_errors)
