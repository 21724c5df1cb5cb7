# Runs the cross-compiled Windows test programs under Wine.
#
# Every program goes through build/<preset>/wine-run, which gives this build folder its own
# 32-bit Wine prefix (wineprefix/, made on first use) and keeps Wine quiet. CTest, test discovery
# and a developer at the shell all use the same wrapper:
#   build/win32/wine-run build/win32/tests/display_test.exe --gtest_filter=Colour.*
# Included from tests/CMakeLists.txt before any test program is defined, so that every one of
# them gets the wrapper as its CROSSCOMPILING_EMULATOR.
if(NOT CMAKE_CROSSCOMPILING OR NOT WIN32 OR DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  return() # on Windows itself, or a user-given emulator
endif()

set(VQ_WINE_HINT "Install Wine with: dpkg --add-architecture i386 && apt-get update && "
                 "apt-get install -y wine wine32:i386")
find_program(VQ_WINE wine)
find_program(VQ_WINEBOOT wineboot)
find_program(VQ_WINESERVER wineserver)
find_program(VQ_FLOCK flock)
if(NOT VQ_WINE OR NOT VQ_WINEBOOT OR NOT VQ_WINESERVER)
  message(FATAL_ERROR "The Windows tests run under Wine, which is not installed. "
                      ${VQ_WINE_HINT})
endif()
if(NOT VQ_FLOCK)
  message(FATAL_ERROR "The Wine wrapper needs flock (Debian package util-linux).")
endif()

set(VQ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
