// Pipelines of the GStreamer element in a test program: the element registered from its static
// library (so the sanitizers see it too), with only the plugins the tests use, and the frames of
// an appsink named "out" read pixel by pixel. Include it in one source file of a test program.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gst/velquorandine_element.h"

// Under AddressSanitizer: every allocation's whole stack. GLib and GStreamer are built without
// frame pointers, so the fast unwinder stops at g_malloc, and a leak that they leave (see
// tests/lsan_suppressions.txt) could not be told by where it was made.
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace vq::gst::testing {

// One frame as the appsink got it: packed words, `pitch` per row.
struct Frame {
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::vector<uint32_t> words;

  uint32_t at(int x, int y) const {
    return words[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)];
  }
  int centre() const { return height / 2; }
  // Rows lit in column x just above the centre row, counted outward: the upper bar.
  int upperBar(int x) const {
    int rows = 0;
    while (rows < centre() && at(x, centre() - 1 - rows) != 0) {
      ++rows;
    }
    return rows;
  }
  // Anything drawn above the centre row: a bar or a marker that a sound put there.
  bool litAbove() const {
    for (int y = 0; y < centre(); ++y) {
      for (int x = 0; x < width; ++x) {
        if (at(x, y) != 0) {
          return true;
        }
      }
    }
    return false;
  }
  // The spectrum bin that column x shows with Enhance off: trunc(x / width * 255).
  int binOf(int x) const { return static_cast<int>(static_cast<double>(x) / width * 255.0); }
  // The channels of a word in memory order (RGBx): red in the lowest byte.
  static int red(uint32_t word) { return static_cast<int>(word & 0xFF); }
  static int green(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
  static int blue(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
};

class GstRun {
public:
  GstRun() {
    static const bool registered = [] {
      // Only the plugins these pipelines use (tests/gst_tests.cmake links them into one folder),
      // unless VQ_GST_ALL_PLUGINS asks for the machine's own.
      if (std::getenv("VQ_GST_ALL_PLUGINS") == nullptr) {
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", VQ_GST_TEST_PLUGINS, 1);
        setenv("GST_PLUGIN_PATH_1_0", "", 1);
        setenv("GST_REGISTRY_1_0", VQ_GST_TEST_REGISTRY, 1);
      }
      // No user's profile but the one a test writes (the element reads it when it starts).
      setenv("XDG_CONFIG_HOME", (std::string(VQ_GST_TEST_REGISTRY) + ".no-config").c_str(), 1);
      gst_init(nullptr, nullptr);
      return vq_velquorandine_register(nullptr) == TRUE;
    }();
    EXPECT_TRUE(registered);
  }
};

// A pipeline from a description with an appsink named "out" (and maybe an appsrc "in").
class Pipeline {
public:
  explicit Pipeline(const std::string &description) {
    GError *error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
      ADD_FAILURE() << "cannot build '" << description << "': " << error->message;
      g_error_free(error);
    }
  }
  ~Pipeline() {
    if (pipeline_ != nullptr) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
    }
  }
  Pipeline(const Pipeline &) = delete;
  Pipeline &operator=(const Pipeline &) = delete;

  GstElement *element(const char *name) const {
    GstElement *found = gst_bin_get_by_name(GST_BIN(pipeline_), name);
    if (found != nullptr) {
      gst_object_unref(found); // the pipeline keeps it
    }
    return found;
  }

  GstStateChangeReturn play() { return gst_element_set_state(pipeline_, GST_STATE_PLAYING); }

  // The first error message on the bus within `seconds`, or "".
  std::string error(int seconds = 5) const { return message(GST_MESSAGE_ERROR, seconds); }
  // The first warning on the bus within `seconds`, or "".
  std::string warning(int seconds = 0) const { return message(GST_MESSAGE_WARNING, seconds); }

  // The first message of `type` (an error or a warning) on the bus within `seconds`, or "".
  std::string message(GstMessageType type, int seconds) const {
    GstBus *bus = gst_element_get_bus(pipeline_);
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(seconds) * GST_SECOND, type);
    std::string text;
    if (message != nullptr) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      if (type == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, &debug);
      } else {
        gst_message_parse_warning(message, &error, &debug);
      }
      text = std::string(error->message) + " (" + (debug != nullptr ? debug : "") + ")";
      g_error_free(error);
      g_free(debug);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
  }

  // Every frame up to the end of the stream; `each` (if set) sees each one as it comes.
  std::vector<Frame> frames(const std::function<void(const Frame &)> &each = {}) {
    std::vector<Frame> frames;
    if (pipeline_ == nullptr) {
      return frames;
    }
    auto *sink = GST_APP_SINK(element("out"));
    EXPECT_NE(play(), GST_STATE_CHANGE_FAILURE) << error(0);
    while (GstSample *sample = gst_app_sink_try_pull_sample(sink, 10 * GST_SECOND)) {
      frames.push_back(frameOf(sample));
      gst_sample_unref(sample);
      if (each) {
        each(frames.back());
      }
    }
    EXPECT_TRUE(gst_app_sink_is_eos(sink)) << "no end of stream: " << error(0);
    return frames;
  }

private:
  static Frame frameOf(GstSample *sample) {
    Frame frame;
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    frame.pts = GST_BUFFER_PTS(buffer);
    frame.duration = GST_BUFFER_DURATION(buffer);
    GstVideoFrame video;
    if (!gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) {
      ADD_FAILURE() << "cannot map a frame";
      return frame;
    }
    frame.width = GST_VIDEO_FRAME_WIDTH(&video);
    frame.height = GST_VIDEO_FRAME_HEIGHT(&video);
    frame.pitch = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0) / 4;
    const auto *words = static_cast<const uint32_t *>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
    frame.words.assign(words, words + static_cast<size_t>(frame.pitch) *
                                          static_cast<size_t>(frame.height));
    gst_video_frame_unmap(&video);
    return frame;
  }

  GstElement *pipeline_ = nullptr;
};

} // namespace vq::gst::testing
