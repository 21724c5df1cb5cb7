# Windows-only tests, included from tests/CMakeLists.txt in Windows builds.

# Our INI store against the system's profile functions, on the same files.
vq_add_gtest(windows_profile_test SOURCES windows_profile_test.cpp LIBS vq_settings)
# Whole saves through both stores, and the leftovers of killed saves.
vq_add_gtest(windows_profile_save_test SOURCES windows_profile_save_test.cpp LIBS vq_settings)

# The DLL exports QueryModule alone, undecorated, and imports only system DLLs.
add_test(NAME module_dll_tables
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:velquorandine>
                 -DOBJDUMP=${CMAKE_OBJDUMP} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_check_dll.cmake)
