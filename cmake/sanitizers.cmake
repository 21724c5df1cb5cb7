# VQ_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, with
# any finding fatal (the `asan` preset).
option(VQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
