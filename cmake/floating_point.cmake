# The palette and the settings depend on exact float32 and double rounding, so every target
# gets IEEE semantics: no -ffast-math (never), no contraction of a*b+c into a fused
# multiply-add, and on 32-bit x86 SSE2 instead of the x87 unit, whose 80-bit registers would
# keep excess precision where the code means to round to float.
add_library(project_floating_point INTERFACE)
target_compile_options(project_floating_point INTERFACE -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  target_compile_options(project_floating_point INTERFACE -msse2 -mfpmath=sse)
endif()
