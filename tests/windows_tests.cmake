# Windows-only tests, included from tests/CMakeLists.txt in Windows builds.

# Our INI store against the system's profile functions, on the same files.
vq_add_gtest(windows_profile_test SOURCES windows_profile_test.cpp LIBS vq_settings)
# Whole saves through both stores, and the leftovers of killed saves.
vq_add_gtest(windows_profile_save_test SOURCES windows_profile_save_test.cpp LIBS vq_settings)

# The DLL exports QueryModule alone, undecorated, and imports only system DLLs.
add_test(NAME module_dll_tables
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:velquorandine>
                 -DOBJDUMP=${CMAKE_OBJDUMP} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_check_dll.cmake)

# The same records drawn by the native host and by velquorandine-replay.exe with the DLL under
# Wine give identical frame hashes, which match ffmpeg's framemd5. It needs a native build of
# the tree for the host (test-all builds release first).
set(VQ_NATIVE_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/release"
    CACHE PATH "A native build of this tree, for the tests that compare with it")
add_test(NAME replay_matches_native_host
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/replay_cross_test.sh ${VQ_NATIVE_BUILD_DIR}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:velquorandine-replay>
                 ${CMAKE_OBJDUMP} ${CMAKE_CURRENT_BINARY_DIR}/replay_cross_test)
set_tests_properties(replay_matches_native_host PROPERTIES TIMEOUT 600)

# The replay program's -o refuses its own inputs by file identity and a folder, and a replay
# that fails leaves the earlier file; with the native host for the record file.
add_test(NAME replay_output_keeps_inputs
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/replay_output_windows_test.sh ${VQ_NATIVE_BUILD_DIR}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:velquorandine-replay>
                 $<TARGET_FILE:velquorandine> ${CMAKE_CURRENT_BINARY_DIR}/replay_output_test)
set_tests_properties(replay_output_keeps_inputs PROPERTIES TIMEOUT 600)
