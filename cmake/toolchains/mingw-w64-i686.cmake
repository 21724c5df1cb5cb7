# Cross compiling for 32-bit Windows with Debian's mingw-w64 toolchain (g++-mingw-w64-i686):
#   cmake --preset win32    (or: cmake -B build/win32 --toolchain cmake/toolchains/mingw-w64-i686.cmake)
#
# The "-posix" flavour of the compiler, whose C++ library has std::mutex and friends (GoogleTest
# needs them); its threads library, winpthread, is linked statically like the rest of the
# runtime. The plain name is the fallback where only one flavour is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
# cmake/floating_point.cmake keys the x87-versus-SSE2 choice on this name.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VQ_MINGW_TRIPLE i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VQ_MINGW_TRIPLE}-gcc-posix ${VQ_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VQ_MINGW_TRIPLE}-g++-posix ${VQ_MINGW_TRIPLE}-g++
             REQUIRED)
# The matching binutils, not the host's (CMake cannot derive their prefix from "-gcc-posix").
find_program(CMAKE_RC_COMPILER NAMES ${VQ_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${VQ_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${VQ_MINGW_TRIPLE}-ranlib REQUIRED)
find_program(CMAKE_NM NAMES ${VQ_MINGW_TRIPLE}-nm REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${VQ_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic and no contraction for every object of the build, GoogleTest included, not
# only for the targets that link project_floating_point: the x87 unit's 80-bit registers would
# keep excess precision where the palette and the settings mean to round to float.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")

# Executables (the tests) carry the C and C++ runtimes inside, so that Wine, or a bare Windows
# machine, needs no libgcc or libstdc++ DLL next to them. The module sets its own link options.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
