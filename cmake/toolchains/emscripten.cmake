# WebAssembly with Debian's emscripten (package emscripten, 3.1.6):
#   cmake --preset web
#
# Debian's own toolchain file does the work; this one adds what a build here needs around it:
# the folder of Debian's node packages for emscripten's JavaScript tools (its acorn), the Node
# that runs the tests, and shared libraries built as WebAssembly side modules, which a program
# linked as a main module opens with dlopen as a native program opens a .so (their flags).
find_file(VQ_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake
          PATHS /usr/share/emscripten/cmake/Modules/Platform NO_DEFAULT_PATH NO_CACHE)
if(NOT VQ_EMSCRIPTEN_TOOLCHAIN)
  message(FATAL_ERROR "No emscripten toolchain: apt-get install -y emscripten "
                      "(or scripts/install-deps web)")
endif()
find_path(VQ_NODE_MODULES acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs
          NO_DEFAULT_PATH NO_CACHE)
if(NOT VQ_NODE_MODULES)
  message(FATAL_ERROR "emscripten's tools need acorn: apt-get install -y node-acorn")
endif()
# For the compiler checks of this configure run, and for every compile and link of the build.
set(ENV{NODE_PATH} "${VQ_NODE_MODULES}")
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VQ_NODE_MODULES})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VQ_NODE_MODULES})
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VQ_NODE_MODULES})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VQ_NODE_MODULES})

# The glue of 3.1.6 fetches its .wasm with fetch() whenever a global one exists, which Node 18
# and later have and which cannot read a file path.
find_program(VQ_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VQ_NODE};--no-experimental-fetch")

# WebAssembly, not x86 as Debian's file says by default: cmake/floating_point.cmake would ask for
# SSE2 arithmetic, which WebAssembly has anyway (its floats and doubles round as IEEE 754 says).
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include(${VQ_EMSCRIPTEN_TOOLCHAIN})

# Shared libraries as side modules: cmake/side_modules.cmake, after project() has read the
# platform's own settings.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-sSIDE_MODULE=1")

# No contraction and no fast maths, as in every build; and C++ exceptions caught where the code
# catches them (emscripten turns catching off by default, so an out-of-memory error that the
# settings code catches would abort instead).
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off -fexceptions")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off -fexceptions")
# 64-bit integers cross between JavaScript and WebAssembly as BigInts (Node and every current
# browser have them) instead of split words: a side module's calls through its main module's
# exception wrappers with a 64-bit argument find no split-word helper otherwise.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sWASM_BIGINT=1")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -fexceptions -sWASM_BIGINT=1")
