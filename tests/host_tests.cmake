# The preview host's tests: end to end through the built program, plus white-box checks of its
# stages through the vq_host library. Included from tests/CMakeLists.txt when the host is built.

# A loadable library without QueryModule, for the loader's error path.
add_library(host_no_query_module SHARED host_no_query_module.c)
target_link_libraries(host_no_query_module PRIVATE project_warnings)

vq_add_gtest(host_test SOURCES host_test.cpp LIBS vq_host)
target_compile_definitions(host_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>"
  VQ_NO_QUERY_MODULE_PATH="$<TARGET_FILE:host_no_query_module>")
add_dependencies(host_test velquorandine-preview host_no_query_module)

# The analysis and the audio input, white box through vq_host.
vq_add_gtest(host_analysis_test SOURCES host_analysis_test.cpp LIBS vq_host)

vq_add_gtest(host_input_test SOURCES host_input_test.cpp LIBS vq_host)
target_compile_definitions(host_input_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
add_dependencies(host_input_test velquorandine-preview)

# The output side end to end: safe outputs, stop signals, raw and null frames, the progress line.
vq_add_gtest(host_output_test SOURCES host_output_test.cpp LIBS vq_host)
target_compile_definitions(host_output_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
target_link_libraries(host_output_test PRIVATE util) # forkpty
add_dependencies(host_output_test velquorandine-preview)
