# The GStreamer element's tests. Included from tests/CMakeLists.txt when the plugin is built.

# In this process, through the element's static library: pipelines with appsrc and appsink.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VQ_GSTREAMER_APP_1_0 REQUIRED IMPORTED_TARGET gstreamer-app-1.0)
vq_add_gtest(gst_element_test SOURCES gst_element_test.cpp
             LIBS vq_gst_element PkgConfig::VQ_GSTREAMER_APP_1_0)

# The plugins those pipelines use, and no other: a folder of links to them that the test makes
# GStreamer's only plugin path, with a registry of its own beside it. The verdict then does not
# hang on what else the machine has installed (a player brings dozens of plugins, and with them
# enough names that GLib's quark table outgrows its first block, which it never frees).
set(_vq_gst_test_plugins coreelements app audiotestsrc audioconvert wavparse)
pkg_get_variable(_vq_gst_system_plugins gstreamer-1.0 pluginsdir)
set(_vq_gst_test_plugin_folder ${CMAKE_CURRENT_BINARY_DIR}/gst_test_plugins)
file(REMOVE_RECURSE ${_vq_gst_test_plugin_folder})
file(MAKE_DIRECTORY ${_vq_gst_test_plugin_folder})
foreach(_plugin ${_vq_gst_test_plugins})
  set(_file ${_vq_gst_system_plugins}/libgst${_plugin}.so)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "The GStreamer element's tests need ${_file} (Debian: "
                        "gstreamer1.0-plugins-base and gstreamer1.0-plugins-good, or "
                        "scripts/install-deps host)")
  endif()
  file(CREATE_LINK ${_file} ${_vq_gst_test_plugin_folder}/libgst${_plugin}.so SYMBOLIC)
endforeach()
target_compile_definitions(gst_element_test PRIVATE
  VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>"
  VQ_GST_TEST_PLUGINS="${_vq_gst_test_plugin_folder}"
  VQ_GST_TEST_REGISTRY="${CMAKE_CURRENT_BINARY_DIR}/gst_test_plugins.registry")
add_dependencies(gst_element_test velquorandine)

# The element's frames against render's, the same pipelines in this process (so under the
# sanitizers too) against the program's raw frames.
if(TARGET velquorandine-preview)
  vq_add_gtest(gst_render_match_test SOURCES gst_render_match_test.cpp
               LIBS vq_gst_element vq_host_input PkgConfig::VQ_GSTREAMER_APP_1_0)
  target_compile_definitions(gst_render_match_test PRIVATE
    VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>"
    VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>"
    VQ_GST_TEST_PLUGINS="${_vq_gst_test_plugin_folder}"
    VQ_GST_TEST_REGISTRY="${CMAKE_CURRENT_BINARY_DIR}/gst_render_match_plugins.registry")
  add_dependencies(gst_render_match_test velquorandine velquorandine-preview)
endif()

# The same tests with every plugin the machine has (VQ_GST_ALL_PLUGINS): the verdict must be the
# same. Under the sanitizers, what the libraries we do not own leave behind is judged by
# tests/lsan_suppressions.txt (the asan test preset names it), which names only those.
add_test(NAME gst_element_test_all_plugins COMMAND gst_element_test)
set_tests_properties(gst_element_test_all_plugins PROPERTIES ENVIRONMENT VQ_GST_ALL_PLUGINS=1)

# GStreamer's own tools with the plugin from the build folder (GST_PLUGIN_PATH). gst-launch-1.0
# cannot load a sanitized plugin (the sanitizer runtime must come first), so not under the
# sanitizers; the element's code is checked there by gst_element_test.
if(NOT VQ_SANITIZE)
  add_executable(gst_frames_check gst_frames_check.cpp)
  target_link_libraries(gst_frames_check PRIVATE vq_host_common project_warnings)
  # The host's program draws the same frames, where it is built.
  set(_vq_gst_preview "")
  if(TARGET velquorandine-preview)
    set(_vq_gst_preview $<TARGET_FILE:velquorandine-preview>)
  endif()
  add_test(NAME gst_launch_test
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gst_launch_test.sh
                   $<TARGET_FILE_DIR:gstvelquorandine> $<TARGET_FILE:live_shot_check>
                   $<TARGET_FILE:gst_frames_check> ${CMAKE_CURRENT_BINARY_DIR}/gst_launch_test
                   ${PROJECT_SOURCE_DIR}/docs/players.md "${_vq_gst_preview}")
  set_tests_properties(gst_launch_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# Parole and Clapper, the desktop players that offer GStreamer's visualisations, with the plugin
# from the build folder: chosen as their users choose it, drawn with the user's profile, followed
# as it changes, and switched to and from goom in Clapper without a GStreamer-CRITICAL line.
# Players cannot load a sanitized plugin, so not under the sanitizers. Skipped when a player, Xvfb
# or PulseAudio is missing (scripts/install-deps live players). scripts/test-package runs it
# again on the installed package.
if(NOT VQ_SANITIZE)
  add_executable(player_shot_check player_shot_check.cpp)
  # libpng through the host's common stage, as live_shot_check has it.
  target_link_libraries(player_shot_check PRIVATE vq_host_common project_warnings)
  add_test(NAME player_window_test
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/player_window_test.sh
                   $<TARGET_FILE_DIR:gstvelquorandine> $<TARGET_FILE:player_shot_check>
                   ${CMAKE_CURRENT_SOURCE_DIR}/clapper_choose.js
                   ${CMAKE_CURRENT_BINARY_DIR}/player_window_test)
  # Alone, as the live tests: the players' windows are paced by the clock.
  set_tests_properties(player_window_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                                                     RUN_SERIAL ON)
endif()
