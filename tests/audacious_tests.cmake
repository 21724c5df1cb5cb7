# The Audacious plugin's tests. Included from tests/CMakeLists.txt when the plugin is built.

# In this process, through the plugin's static library: the analysis of the pieces of sound
# and the user's profile.
vq_add_gtest(audacious_plugin_test SOURCES audacious_plugin_test.cpp LIBS vq_audacious)
target_compile_definitions(audacious_plugin_test PRIVATE
  VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>")
add_dependencies(audacious_plugin_test velquorandine)

# Audacious itself with the plugin from the build folder. Audacious cannot load a sanitized
# plugin (the sanitizer runtime must come first), so not under the sanitizers.
if(NOT VQ_SANITIZE)
  add_executable(audacious_shot_check audacious_shot_check.cpp)
  target_link_libraries(audacious_shot_check PRIVATE vq_host_common project_warnings)
  # The frames check of the GStreamer tests, also when the element is not built.
  if(NOT TARGET gst_frames_check)
    add_executable(gst_frames_check gst_frames_check.cpp)
    target_link_libraries(gst_frames_check PRIVATE vq_host_common project_warnings)
  endif()
  # One test per interface that the plugin is built for: GTK (Debian's default) and Qt.
  set(_vq_interfaces gtk:velquorandine-audacious)
  if(TARGET velquorandine-audacious-qt)
    list(APPEND _vq_interfaces qt:velquorandine-audacious-qt)
  endif()
  foreach(_entry ${_vq_interfaces})
    string(REPLACE ":" ";" _pair ${_entry})
    list(GET _pair 0 _interface)
    list(GET _pair 1 _plugin)
    set(_name audacious_test)
    if(NOT _interface STREQUAL "gtk")
      set(_name audacious_${_interface}_test)
    endif()
    add_test(NAME ${_name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/audacious_test.sh ${_interface}
                     $<TARGET_FILE:${_plugin}> $<TARGET_FILE:velquorandine>
                     $<TARGET_FILE:audacious_shot_check> $<TARGET_FILE:gst_frames_check>
                     ${CMAKE_CURRENT_BINARY_DIR}/${_name})
    # Alone, as the other tests of a window on a virtual display: grabs are load-sensitive.
    set_tests_properties(${_name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL ON)
  endforeach()
endif()

# A missing library of the plugins leaves them out at configure time, saying which package
# they need.
find_package(PkgConfig REQUIRED)
add_test(NAME audacious_dependencies_are_named
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/audacious-dependencies
                 -DPKG_CONFIG=${PKG_CONFIG_EXECUTABLE}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/audacious_dependencies.cmake)
set_tests_properties(audacious_dependencies_are_named PROPERTIES TIMEOUT 300)
