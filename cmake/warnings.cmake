# Warnings for every target of the project; link `project_warnings` to opt in.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall                # the usual set
  -Wextra              # and the less usual one
  -Wshadow             # a local hiding another name
  -Wconversion         # implicit narrowing, above all float <-> double <-> int
  -Wsign-conversion    # signed/unsigned mix-ups in sizes and indices
  -Wdouble-promotion   # a float silently widened: the colour maths fixes where that happens
  -Wformat=2           # format strings that are not literals
  -Wnull-dereference
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>
)
if(VQ_WARNINGS_AS_ERRORS)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()
