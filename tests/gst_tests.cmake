# The GStreamer element's tests. Included from tests/CMakeLists.txt when the plugin is built.

# In this process, through the element's static library: pipelines with appsrc and appsink.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VQ_GSTREAMER_APP_1_0 REQUIRED IMPORTED_TARGET gstreamer-app-1.0)
# GLib keeps its interned strings in blocks; when GStreamer's registry interns more than the
# first block holds, GLib moves them to a larger one and on purpose never frees the first
# (readers may still hold it), which the leak checker reports against GLib's constructor.
# Leaks made while a library's constructors run are left out of the report for that (found by
# the full unwinder: GLib has no frame pointers).
set(_vq_lsan_supp ${CMAKE_CURRENT_SOURCE_DIR}/support/lsan_library_constructors.supp)
vq_add_gtest(gst_element_test SOURCES gst_element_test.cpp
             LIBS vq_gst_element PkgConfig::VQ_GSTREAMER_APP_1_0
             ENVIRONMENT "LSAN_OPTIONS=suppressions=${_vq_lsan_supp}:fast_unwind_on_malloc=0:print_suppressions=0")
target_compile_definitions(gst_element_test PRIVATE
  VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>")
add_dependencies(gst_element_test velquorandine)

# GStreamer's own tools with the plugin from the build folder (GST_PLUGIN_PATH). gst-launch-1.0
# cannot load a sanitized plugin (the sanitizer runtime must come first), so not under the
# sanitizers; the element's code is checked there by gst_element_test.
if(NOT VQ_SANITIZE)
  add_executable(gst_frames_check gst_frames_check.cpp)
  target_link_libraries(gst_frames_check PRIVATE vq_host_common project_warnings)
  add_test(NAME gst_launch_test
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gst_launch_test.sh
                   $<TARGET_FILE_DIR:gstvelquorandine> $<TARGET_FILE:live_shot_check>
                   $<TARGET_FILE:gst_frames_check> ${CMAKE_CURRENT_BINARY_DIR}/gst_launch_test
                   ${PROJECT_SOURCE_DIR}/README.md)
  set_tests_properties(gst_launch_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
