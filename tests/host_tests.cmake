# The preview host's tests: end to end through the built program, plus white-box checks of its
# stages through the vq_host library. Included from tests/CMakeLists.txt when the host is built.

# One test program per stage of the host (host/common, input, analysis, render, output, live,
# cli); those that run the built program are given its path.
function(vq_add_host_test name)
  vq_add_gtest(${name} SOURCES ${name}.cpp LIBS vq_host ${ARGN})
  target_compile_definitions(${name} PRIVATE
    VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
  add_dependencies(${name} velquorandine-preview)
endfunction()

# The player kit's rules that need no front end.
vq_add_gtest(playerkit_test SOURCES playerkit_test.cpp LIBS vq_playerkit)

# Scratch folders, and no temporary file left behind by any command.
vq_add_host_test(host_common_test)

# Pictures end to end: a tone as frames, backgrounds, single frames and sheets; the frame buffer.
vq_add_host_test(host_render_test)

# The command line: errors, the settings commands, mistyped names, the options commands share.
vq_add_host_test(host_cli_test)
target_compile_definitions(host_cli_test PRIVATE
  VQ_NO_QUERY_MODULE_PATH="$<TARGET_FILE:vq_no_query_module>")
add_dependencies(host_cli_test vq_no_query_module)

# The live window under a virtual display; skipped when Xvfb, xdotool or ffmpeg is missing.
# The checker reads PNG through libpng, which vq_host brings.
add_executable(live_shot_check live_shot_check.cpp)
target_link_libraries(live_shot_check PRIVATE vq_host project_warnings
                                              project_floating_point)
add_test(NAME live_window_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/live_window_test.sh
                 $<TARGET_FILE:velquorandine-preview> $<TARGET_FILE:live_shot_check>
                 ${CMAKE_CURRENT_BINARY_DIR}/live_window_test)
# Under the sanitizers every check stays on but the leak check: SDL unloads the X11 and sound
# libraries when it quits, so what they keep to the end is reported without a library's name
# and cannot be told from ours. The live window's own parts are leak-checked in live_test.
# The three live tests run alone (RUN_SERIAL): they pace a window by the clock and measure it
# (frames, the picture's delay, resident memory), which a machine busy with the other tests'
# encoders would disturb.
set_tests_properties(live_window_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON
                                      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")

# The live window against a real PulseAudio server of the test's own (a null sink): listen draws
# a tone played into it, and play's picture keeps within 35 ms of its sound on average (70 ms at
# most), measured from a recording of the screen and the sink's monitor, also after the sink's
# latency changes. Skipped when PulseAudio, its tools, Xvfb, xdotool or ffmpeg is missing.
add_test(NAME live_pulse_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/live_pulse_test.sh
                 $<TARGET_FILE:velquorandine-preview> $<TARGET_FILE:live_shot_check>
                 ${CMAKE_CURRENT_BINARY_DIR}/live_pulse_test)
set_tests_properties(live_pulse_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON
                                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")

# A minute of use (resizes, profile rewrites, seeks, screenshots) on an hour's file: resident
# memory after the warm-up stays within a few MB, and under 200 MB (not under the sanitizers,
# whose quarantine holds freed memory on purpose; they watch the same minute for faults).
if(VQ_SANITIZE)
  set(_vq_soak_memory unchecked)
else()
  set(_vq_soak_memory checked)
endif()
add_test(NAME live_soak_test
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/live_soak_test.sh
                 $<TARGET_FILE:velquorandine-preview> ${CMAKE_CURRENT_BINARY_DIR}/live_soak_test
                 60 ${_vq_soak_memory})
set_tests_properties(live_soak_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON
                                    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")

# The live window's parts that need no display, with the built module for the profile.
vq_add_gtest(live_test SOURCES live_test.cpp LIBS vq_live)
target_compile_definitions(live_test PRIVATE VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>")
add_dependencies(live_test velquorandine)

# The analysis and the audio input, white box through vq_host.
vq_add_gtest(host_analysis_test SOURCES host_analysis_test.cpp LIBS vq_host)

vq_add_gtest(host_input_test SOURCES host_input_test.cpp LIBS vq_host)
target_compile_definitions(host_input_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>"
  VQ_AUDIO_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus/host_audio_fuzzer")
add_dependencies(host_input_test velquorandine-preview)

# The output side end to end: safe outputs, stop signals, raw and null frames, the progress line.
vq_add_gtest(host_output_test SOURCES host_output_test.cpp LIBS vq_host)
target_compile_definitions(host_output_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
target_link_libraries(host_output_test PRIVATE util) # forkpty
add_dependencies(host_output_test velquorandine-preview)

# Too little memory or too few threads for the process: prlimit and setpriv (util-linux).
vq_add_gtest(host_limits_test SOURCES host_limits_test.cpp LIBS vq_host)
target_compile_definitions(host_limits_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
add_dependencies(host_limits_test velquorandine-preview)

# Record files and frame hashes end to end, with the native replay program where it is built.
vq_add_gtest(host_records_test SOURCES host_records_test.cpp LIBS vq_host)
target_compile_definitions(host_records_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>"
  VQ_MODULE_PATH="$<TARGET_FILE:velquorandine>")
add_dependencies(host_records_test velquorandine-preview)
if(TARGET velquorandine-replay)
  target_compile_definitions(host_records_test PRIVATE
    VQ_REPLAY_PATH="$<TARGET_FILE:velquorandine-replay>")
  add_dependencies(host_records_test velquorandine-replay)
endif()

# The videos, end to end, read back by ffprobe and ffmpeg (skipped without them).
vq_add_gtest(host_video_test SOURCES host_video_test.cpp LIBS vq_host)
target_compile_definitions(host_video_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
add_dependencies(host_video_test velquorandine-preview)

# Every preview-host example of the README, run as typed on a few seconds of real music.
add_test(NAME readme_examples
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/readme_examples_test.sh
                 $<TARGET_FILE:velquorandine-preview> ${PROJECT_SOURCE_DIR}/README.md)

# The README's ffmpeg recipe for the transparent .webm over a video, run as written.
add_test(NAME overlay_recipe
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/overlay_recipe_test.sh
                 $<TARGET_FILE:velquorandine-preview> ${PROJECT_SOURCE_DIR}/README.md)

# Every example of the host's --help texts, run as typed on real music.
add_test(NAME help_examples
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/help_examples_test.sh
                 $<TARGET_FILE:velquorandine-preview>)

# A missing host library fails the configure step with its Debian package's name, for every
# library of the host's list, and scripts/install-deps installs them all (once, natively).
if(NOT VQ_SANITIZE)
  add_test(NAME host_dependencies_fail_the_configure_step
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/host-dependencies
                   -DPKG_CONFIG=${PKG_CONFIG_EXECUTABLE}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/host_dependencies.cmake)
  set_tests_properties(host_dependencies_fail_the_configure_step PROPERTIES TIMEOUT 300)
endif()

# The module's drawing size for a picture and the scaling of its frames, white box and end to end.
vq_add_gtest(host_scaling_test SOURCES host_scaling_test.cpp LIBS vq_host)
target_compile_definitions(host_scaling_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
add_dependencies(host_scaling_test velquorandine-preview)
if(TARGET velquorandine-replay)
  target_compile_definitions(host_scaling_test PRIVATE
    VQ_REPLAY_PATH="$<TARGET_FILE:velquorandine-replay>")
  add_dependencies(host_scaling_test velquorandine-replay)
endif()

# Sections of a song (--start, --duration) end to end, and the time options' forms.
vq_add_gtest(host_section_test SOURCES host_section_test.cpp LIBS vq_host)
target_compile_definitions(host_section_test PRIVATE
  VQ_PREVIEW_PATH="$<TARGET_FILE:velquorandine-preview>")
add_dependencies(host_section_test velquorandine-preview)

# The frames of a sound that comes in pieces, against the whole sound's.
vq_add_gtest(frame_stream_test SOURCES frame_stream_test.cpp LIBS vq_host)
