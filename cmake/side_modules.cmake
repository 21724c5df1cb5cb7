# In the WebAssembly build a shared library is a side module (the toolchain's shared linker
# flags make it one): a .so that a program linked as a main module opens with dlopen, which
# emscripten's own platform settings do not offer.
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS TRUE)
set(CMAKE_SHARED_LIBRARY_PREFIX "lib")
set(CMAKE_SHARED_LIBRARY_SUFFIX ".so")
