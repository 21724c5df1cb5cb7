# The GStreamer element's tests. Included from tests/CMakeLists.txt when the plugin is built.

# In this process, through the element's static library: pipelines with appsrc and appsink.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VQ_GSTREAMER_APP_1_0 REQUIRED IMPORTED_TARGET gstreamer-app-1.0)
vq_add_gtest(gst_element_test SOURCES gst_element_test.cpp
             LIBS vq_gst_element PkgConfig::VQ_GSTREAMER_APP_1_0)
target_compile_definitions(gst_element_test PRIVATE
  VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>")
add_dependencies(gst_element_test velquorandine)
