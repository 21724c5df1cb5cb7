// The GStreamer element, driven through real pipelines in this process: the element registered
// from its static library (so the sanitizers see it too), the built module loaded by path, the
// frames taken from an appsink and read pixel by pixel.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "gst/element_settings.h"
#include "playerkit/value_ranges.h"
#include "settings/settings_table.h"
#include "tests/support/files.h"
#include "tests/support/gst_pipeline.h"

namespace {

using vq::gst::testing::Frame;
using vq::gst::testing::GstRun;
using vq::gst::testing::Pipeline;

constexpr int kRate = 44100;
constexpr int kWindowSize = 512; // the linear bands' FFT: bar b is b * kRate / kWindowSize Hz

const std::string kElement = std::string("velquorandine module=") + VQ_MODULE_PATH;

std::string sinePipeline(int frequency, const std::string &properties, int width, int height,
                         const std::string &format = "RGBx") {
  return "audiotestsrc wave=sine volume=0.5 num-buffers=40 freq=" + std::to_string(frequency) +
         " ! audioconvert ! " + kElement + " " + properties + " ! video/x-raw,format=" + format +
         ",framerate=30/1,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
         " ! appsink name=out sync=false";
}

// The last frame of a tone whose blocks all lie within the sound. The sound of these pipelines
// ends abruptly, and the last frames, which reach up to that end and past it (silence), show the
// cut spread over every bar, as `render`'s frames of the same sound do.
const Frame &steadyFrame(const std::vector<Frame> &frames) {
  constexpr size_t kFramesAtTheEnd = 3; // at 30 fps, 3 x 1470 samples: more than a long block
  return frames[frames.size() - 1 - std::min(kFramesAtTheEnd, frames.size() - 1)];
}

// The bar that shows frequency `hz`: with linear bands the nearest FFT bin; with log bands the
// band of 1/25.6 octave between 20 Hz and 20 kHz that holds it.
int barOf(double hz, bool logBands) {
  if (logBands) {
    return static_cast<int>(std::floor(256.0 * std::log(hz / 20.0) / std::log(1000.0)));
  }
  return static_cast<int>(std::lround(hz * kWindowSize / kRate));
}

// How far bar `b` lies from frequency `hz`, in bins of the FFT that reads the bar: the long
// block's (21.5 Hz) for the log bands below 500 Hz, else the short block's (86 Hz).
double binsAway(int b, double hz, bool logBands) {
  if (!logBands) {
    return std::abs(b - hz * kWindowSize / kRate);
  }
  const double centre = 20.0 * std::pow(1000.0, (b + 0.5) / 256.0);
  const double binHz = centre < 500.0 ? kRate / 2048.0 : static_cast<double>(kRate) / kWindowSize;
  return std::abs(centre - hz) / binHz;
}

// The tone's columns carry the tallest bars, in both halves; columns whose bars lie well away
// from it, beyond the window's main lobe and its first sidelobes, carry nothing much.
void expectToneColumns(const Frame &frame, int frequency, bool logBands) {
  const int bar = barOf(frequency, logBands);
  int tallest = 0;
  int tallestColumn = 0;
  for (int x = 0; x < frame.width; ++x) {
    if (frame.upperBar(x) > tallest) {
      tallest = frame.upperBar(x);
      tallestColumn = x;
    }
  }
  EXPECT_GE(tallest, frame.centre() / 2) << frequency << " Hz: the tone's bar is short";
  EXPECT_LE(std::abs(frame.binOf(tallestColumn) - bar), 2)
      << frequency << " Hz: the tallest bar is at column " << tallestColumn << " (bin "
      << frame.binOf(tallestColumn) << "), not at bar " << bar;
  for (int x = 0; x < frame.width; ++x) {
    if (binsAway(frame.binOf(x), frequency, logBands) > 8.0) {
      EXPECT_LT(frame.upperBar(x), tallest / 4)
          << frequency << " Hz: column " << x << " (bin " << frame.binOf(x) << ") is lit";
    }
  }
  // The lower half shows the other channel, the same tone: its bar hangs from the centre row.
  EXPECT_NE(frame.at(tallestColumn, frame.centre() + tallest / 2), 0u)
      << frequency << " Hz: no lower bar under the tone";
}

TEST(GstElement, SineLightsTheTonesColumns) {
  GstRun gst;
  struct Case {
    int frequency;
    bool logBands;
  };
  const Case cases[] = {{440, true},   {1000, true},  {5000, true},
                        {1000, false}, {3000, false}, {12000, false}};
  for (const Case &c : cases) {
    Pipeline pipeline(
        sinePipeline(c.frequency, c.logBands ? "bands=log" : "bands=linear", 256, 160));
    const std::vector<Frame> frames = pipeline.frames();
    ASSERT_GT(frames.size(), 10u) << c.frequency << " Hz";
    expectToneColumns(steadyFrame(frames), c.frequency, c.logBands);
    // The default gradient starts red at the centre row.
    const Frame &last = steadyFrame(frames);
    int column = 0;
    for (int x = 0; x < last.width; ++x) {
      column = last.upperBar(x) > last.upperBar(column) ? x : column;
    }
    const uint32_t nearCentre = last.at(column, last.centre() - 1);
    EXPECT_GT(Frame::red(nearCentre), 2 * Frame::blue(nearCentre)) << c.frequency << " Hz";
  }
}

// Samples for an appsrc: silence with a short full-scale burst at each of `clicks` seconds.
std::vector<float> clickTrack(double seconds, const std::vector<double> &clicks) {
  std::vector<float> samples(static_cast<size_t>(seconds * kRate) * 2, 0.0f);
  for (const double at : clicks) {
    const auto first = static_cast<size_t>(std::llround(at * kRate));
    for (size_t i = 0; i < 32 && first + i < samples.size() / 2; ++i) {
      samples[2 * (first + i)] = (i % 2 == 0) ? 0.9f : -0.9f;
      samples[2 * (first + i) + 1] = samples[2 * (first + i)];
    }
  }
  return samples;
}

// Pushes `samples` (stereo) in blocks from timestamp 0, the first block marked as a
// discontinuity when `jump`, then the end of the stream if `end`.
void pushAll(GstElement *source, const std::vector<float> &samples, size_t block, bool end = true,
             bool jump = false) {
  auto *appsrc = GST_APP_SRC(source);
  const size_t frames = samples.size() / 2;
  for (size_t at = 0; at < frames; at += block) {
    const size_t count = std::min(block, frames - at);
    GstBuffer *buffer = gst_buffer_new_memdup(samples.data() + 2 * at, count * 2 * sizeof(float));
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(at, GST_SECOND, kRate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(count, GST_SECOND, kRate);
    if (jump && at == 0) {
      GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    ASSERT_EQ(gst_app_src_push_buffer(appsrc, buffer), GST_FLOW_OK);
  }
  if (end) {
    gst_app_src_end_of_stream(appsrc);
  }
}

std::string clickPipeline(int fps, int seconds = 1) {
  return "appsrc name=in format=time caps=audio/x-raw,format=F32LE,rate=44100,channels=2,"
         "layout=interleaved ! " +
         kElement +
         " ! video/x-raw,format=RGBx,width=128,height=64,framerate=" + std::to_string(fps) + "/" +
         std::to_string(seconds) + " ! appsink name=out sync=false";
}

TEST(GstElement, ClickLandsOnTheFrameThatHoldsIt) {
  GstRun gst;
  // Clicks early, midway and late in a frame, at several frame rates and audio block sizes: the
  // element cuts the sound into frames on the frame grid whatever the blocks.
  struct Case {
    int fps;
    int seconds;
    size_t block;
    double click;
  };
  const Case cases[] = {
      {30, 1, 1024, 0.5},      {30, 1, 1024, 0.7123},        {30, 1, 4410, 0.5 + 1.0 / 60},
      {25, 1, 1024, 0.61},     {25, 1, 2048, 0.833},         {60, 1, 512, 0.402},
      {30000, 1001, 576, 2.9}, {24, 1, 8192, 1.0 + 1.0 / 48}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + "/" + std::to_string(c.seconds) + " fps, blocks of " +
                 std::to_string(c.block) + ", click at " + std::to_string(c.click) + " s");
    Pipeline pipeline(clickPipeline(c.fps, c.seconds));
    pushAll(pipeline.element("in"), clickTrack(c.click + 0.5, {c.click}), c.block);
    const std::vector<Frame> frames = pipeline.frames();
    ASSERT_GT(frames.size(), 10u);
    // Frame k at k / fps, to within a sample.
    for (size_t k = 0; k < frames.size(); ++k) {
      const double at = static_cast<double>(k) * c.seconds / c.fps;
      ASSERT_NEAR(static_cast<double>(frames[k].pts) / GST_SECOND, at, 1.0 / kRate)
          << "frame " << k;
    }
    const auto first =
        std::find_if(frames.begin(), frames.end(), [](const Frame &f) { return f.litAbove(); });
    ASSERT_NE(first, frames.end()) << "the click lights no frame";
    const auto expected = static_cast<long>(std::floor(c.click * c.fps / c.seconds));
    EXPECT_EQ(first - frames.begin(), expected)
        << "the first lit frame starts at " << static_cast<double>(first->pts) / GST_SECOND
        << " s, the click's frame at " << static_cast<double>(expected) * c.seconds / c.fps << " s";
  }
}

TEST(GstElement, AJumpBackStartsTheAnalysisAfresh) {
  GstRun gst;
  // Half a second of a loud tone, then the stream starts again at 0 with silence, as after a
  // seek back: the frames after the jump show no bars, nothing of the samples kept from before.
  std::vector<float> tone(static_cast<size_t>(kRate / 2) * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i) {
    tone[2 * i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                     static_cast<double>(i) / kRate));
    tone[2 * i + 1] = tone[2 * i];
  }
  Pipeline pipeline(clickPipeline(30));
  pushAll(pipeline.element("in"), tone, 1024, false);
  pushAll(pipeline.element("in"), clickTrack(0.5, {}), 1024, true, true);
  const std::vector<Frame> frames = pipeline.frames();
  const auto jump = std::adjacent_find(
      frames.begin(), frames.end(), [](const Frame &a, const Frame &b) { return b.pts < a.pts; });
  ASSERT_NE(jump, frames.end()) << "no frame after the jump";
  int before = 0;
  for (int x = 0; x < jump->width; ++x) {
    before = std::max(before, jump->upperBar(x));
  }
  EXPECT_GT(before, 10) << "the tone shows before the jump";
  const auto after = jump + 1;
  for (auto frame = after; frame != frames.end() && frame != after + 10; ++frame) {
    for (int x = 0; x < frame->width; ++x) {
      // A marker falling back from the tone's bars may stand on the row above the centre.
      EXPECT_LE(frame->upperBar(x), 1)
          << "frame " << (frame - after) << " after the jump, column " << x;
    }
  }
}

TEST(GstElement, FollowsANewSizeMidway) {
  GstRun gst;
  Pipeline pipeline("audiotestsrc wave=sine volume=0.5 freq=1000 num-buffers=80 ! audioconvert ! " +
                    kElement +
                    " bands=linear ! capsfilter name=size caps=video/x-raw,format=RGBx,"
                    "framerate=30/1,width=256,height=160 ! appsink name=out sync=false");
  GstElement *size = pipeline.element("size");
  int seen = 0;
  const std::vector<Frame> frames = pipeline.frames([&](const Frame &) {
    if (++seen == 20) {
      GstCaps *caps = gst_caps_from_string("video/x-raw,format=RGBx,framerate=30/1,width=200,"
                                           "height=91");
      g_object_set(size, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
  });
  ASSERT_GT(frames.size(), 40u);
  EXPECT_EQ(frames.front().width, 256);
  EXPECT_EQ(frames.front().height, 160);
  EXPECT_EQ(frames.back().width, 200);
  EXPECT_EQ(frames.back().height, 91);
  // Each size draws its own picture: the tone at its columns, the centre row at half the height
  // (the very first frame holds the tone's abrupt start, which lights every bar).
  expectToneColumns(frames[10], 1000, false);
  expectToneColumns(steadyFrame(frames), 1000, false);
  EXPECT_NE(steadyFrame(frames).at(0, 45), 0u) << "the lower marker of a silent column";
}

TEST(GstElement, FollowsANewFrameRateMidway) {
  GstRun gst;
  // 80 x 1024 samples: 1.857 s. At frame 20 the rate goes from 30 to 25 frames a second: the
  // frames go on at the new rate, on a grid of their own, to the end of the sound.
  Pipeline pipeline("audiotestsrc wave=sine volume=0.5 freq=1000 num-buffers=80 ! audioconvert ! " +
                    kElement +
                    " bands=linear ! capsfilter name=rate caps=video/x-raw,format=RGBx,"
                    "framerate=30/1,width=128,height=64 ! appsink name=out sync=false "
                    "max-buffers=1");
  GstElement *rate = pipeline.element("rate");
  int seen = 0;
  const std::vector<Frame> frames = pipeline.frames([&](const Frame &) {
    if (++seen == 20) {
      GstCaps *caps =
          gst_caps_from_string("video/x-raw,format=RGBx,framerate=25/1,width=128,height=64");
      g_object_set(rate, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
  });
  EXPECT_EQ(pipeline.error(0), "");
  ASSERT_GT(frames.size(), 40u);
  EXPECT_EQ(frames.front().duration, GST_SECOND / 30);
  EXPECT_EQ(frames.back().duration, GST_SECOND / 25);
  for (size_t k = 1; k < frames.size(); ++k) {
    ASSERT_GT(frames[k].pts, frames[k - 1].pts) << "frame " << k;
  }
  const GstClockTime end = gst_util_uint64_scale(80 * 1024, GST_SECOND, kRate);
  EXPECT_GT(frames.back().pts + frames.back().duration, end) << "the last frame holds the end";
  EXPECT_LE(frames.back().pts, end);
}

// The tallest bar of the steady frame of a 1 kHz tone at `volume` (linear bands, 256 x 600, so
// that bars of up to 255 rows fit).
int toneBar(double volume, const std::string &properties) {
  Pipeline pipeline(
      "audiotestsrc wave=sine freq=1000 num-buffers=60 volume=" + std::to_string(volume) +
      " ! audioconvert ! " + kElement + " bands=linear " + properties +
      " ! video/x-raw,format=RGBx,framerate=30/1,width=256,height=600 ! "
      "appsink name=out sync=false");
  const std::vector<Frame> frames = pipeline.frames();
  int tallest = 0;
  if (!frames.empty()) {
    for (int x = 0; x < steadyFrame(frames).width; ++x) {
      tallest = std::max(tallest, steadyFrame(frames).upperBar(x));
    }
  }
  return tallest;
}

TEST(GstElement, TheDecibelWindowFollowsTheLoudness) {
  GstRun gst;
  // Followed, a tone 40 dB quieter draws the same bar: the window moves with the loudness.
  const int loud = toneBar(0.5, "");
  const int quiet = toneBar(0.005, "");
  EXPECT_GT(loud, 100);
  EXPECT_LE(std::abs(loud - quiet), 2) << "loud " << loud << " rows, quiet " << quiet;
  // A fixed window of 100 dB over 255 rows: the quiet tone's bar is 40 dB, 102 rows, shorter.
  const std::string fixed = "follow-loudness=false db-floor=-100 db-ceiling=0";
  const int fixedLoud = toneBar(0.5, fixed);
  const int fixedQuiet = toneBar(0.005, fixed);
  EXPECT_NEAR(fixedLoud - fixedQuiet, 40 * 255 / 100, 3)
      << "fixed window: loud " << fixedLoud << " rows, quiet " << fixedQuiet;
}

// A pixel on the tone's bar, one row above the centre row, of the steady frame of a 1 kHz tone.
uint32_t toneColour(const std::string &properties, const std::string &format = "RGBx") {
  Pipeline pipeline(sinePipeline(1000, "bands=linear " + properties, 128, 100, format));
  const std::vector<Frame> frames = pipeline.frames();
  if (frames.empty()) {
    ADD_FAILURE() << properties << ": no frames";
    return 0;
  }
  const Frame &frame = steadyFrame(frames);
  int column = 0;
  for (int x = 0; x < frame.width; ++x) {
    if (std::abs(frame.binOf(x) - barOf(1000, false)) <
        std::abs(frame.binOf(column) - barOf(1000, false))) {
      column = x;
    }
  }
  return frame.at(column, frame.centre() - 20);
}

bool grey(uint32_t word) {
  return Frame::red(word) == Frame::green(word) && Frame::green(word) == Frame::blue(word);
}

TEST(GstElement, SettingsReachTheModuleThroughProfiles) {
  GstRun gst;
  vq::testing::TempFolder folder;
  const std::string greyProfile = (folder / "grey.ini").string();
  std::ofstream(greyProfile) << "[Velquorandine]\nMaxHue=-1\n";
  const std::string bluish = (folder / "bluish.ini").string();
  std::ofstream(bluish) << "[Velquorandine]\nMinHue=4\nMaxHue=4\nBrightness=1\n";

  struct Case {
    std::string properties;
    std::function<bool(uint32_t)> holds;
    const char *what;
  };
  const Case cases[] = {
      {"", [](uint32_t w) { return !grey(w); }, "coloured by default"},
      {"max-hue=-1", grey, "grey with max-hue -1"},
      {"profile=" + greyProfile, grey, "grey from the profile"},
      {"profile=" + greyProfile + " max-hue=5", [](uint32_t w) { return !grey(w); },
       "the property over the profile"},
      // Hue 4 is blue at full value: (n, m, value) with n = m = 0 at saturation 1.
      {"profile=" + bluish, [](uint32_t w) { return w == 0xFFFF0000u; }, "pure blue"},
      {"profile=" + bluish + " inverted=false", [](uint32_t w) { return w == 0xFF0000FFu; },
       "blue in the other channel order, red on screen"},
      {"profile=" + bluish + " brightness=0.5", [](uint32_t w) { return w == 0xFF7F0000u; },
       "half brightness"},
  };
  const uint32_t plain = toneColour("");
  for (const Case &c : cases) {
    const uint32_t word = toneColour(c.properties);
    EXPECT_TRUE(c.holds(word)) << c.what << " (" << c.properties << "): " << std::hex << word;
  }
  // After all of these, at the same size, a plain element draws with the defaults again: nothing
  // of the others' settings or palette is left in the module.
  EXPECT_EQ(toneColour(""), plain);
}

// A word of a BGRx frame in the order of an RGBx one: red and blue traded.
uint32_t rgbxOf(uint32_t bgrx) {
  return (bgrx & 0xFF00FF00u) | ((bgrx & 0xFFu) << 16) | ((bgrx >> 16) & 0xFFu);
}

TEST(GstElement, BothChannelOrdersShowTheSameColours) {
  GstRun gst;
  vq::testing::TempFolder folder;
  const std::string bluish = (folder / "bluish.ini").string();
  std::ofstream(bluish) << "[Velquorandine]\nMinHue=4\nMaxHue=4\nBrightness=1\n";
  const std::string traded = (folder / "traded.ini").string();
  std::ofstream(traded) << "[Velquorandine]\nInverted=0\nMinHue=4\nMaxHue=4\nBrightness=1\n";
  // The module's own order (RGBx) and the other (BGRx, what the other visualisations and the
  // sinks take): the same colour on screen, blue, or red where Inverted is off.
  struct Case {
    std::string properties;
    uint32_t rgbx; // the pixel as an RGBx word
  };
  const Case cases[] = {
      {"profile=" + bluish, 0xFFFF0000u},
      {"profile=" + bluish + " inverted=false", 0xFF0000FFu},
      {"profile=" + traded, 0xFF0000FFu},
      {"profile=" + traded + " inverted=true", 0xFFFF0000u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(toneColour(c.properties, "RGBx"), c.rgbx) << c.properties << " in RGBx";
    EXPECT_EQ(rgbxOf(toneColour(c.properties, "BGRx")), c.rgbx) << c.properties << " in BGRx";
  }
}

TEST(GstElement, OffersTheOtherVisualisationsFormatFirst) {
  GstRun gst;
  // Downstream leaves the format open: the element picks the order goom and the scopes give, so
  // that a player switching between them and this one keeps one format.
  Pipeline pipeline("audiotestsrc num-buffers=20 ! audioconvert ! " + kElement +
                    " ! video/x-raw,width=64,height=32 ! appsink name=out sync=false");
  auto *sink = GST_APP_SINK(pipeline.element("out"));
  ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
  GstSample *sample = gst_app_sink_try_pull_sample(sink, 10 * GST_SECOND);
  ASSERT_NE(sample, nullptr) << pipeline.error(0);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
  gst_sample_unref(sample);
  EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info),
            G_BYTE_ORDER == G_LITTLE_ENDIAN ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB);
}

TEST(GstElement, ChoosesAPictureWithinWhatDownstreamAllows) {
  GstRun gst;
  const std::string ours = G_BYTE_ORDER == G_LITTLE_ENDIAN ? "BGRx" : "xRGB";
  // What the caps after the element allow, and the picture it then draws: where the size is
  // left open, the module's frame for a 1080p window (half of it, which the bars fill), at 30 fps.
  struct Case {
    const char *downstream;
    std::string format;
    int width;
    int height;
    int fps;
  };
  const Case cases[] = {
      {"video/x-raw", ours, 960, 540, 30},
      {"video/x-raw,format=RGBx", "RGBx", 960, 540, 30},
      {"video/x-raw,width=[100,400],height=[100,300]", ours, 400, 300, 30},
      {"video/x-raw,width=1920,height=1080,framerate=[10/1,25/1]", ours, 1920, 1080, 25},
      {"video/x-raw,width=8192,height=16", ours, 8192, 16, 30},
  };
  for (const Case &c : cases) {
    Pipeline pipeline("audiotestsrc num-buffers=20 ! audioconvert ! " + kElement + " ! " +
                      c.downstream + " ! appsink name=out sync=false");
    auto *sink = GST_APP_SINK(pipeline.element("out"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE) << c.downstream;
    GstSample *sample = gst_app_sink_try_pull_sample(sink, 10 * GST_SECOND);
    ASSERT_NE(sample, nullptr) << c.downstream << ": " << pipeline.error(0);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    gst_sample_unref(sample);
    EXPECT_EQ(std::string(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info))), c.format)
        << c.downstream;
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width) << c.downstream;
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height) << c.downstream;
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), c.fps) << c.downstream;
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), 1) << c.downstream;
  }
}

TEST(GstElement, RefusesPicturesItCannotDrawWithAReason) {
  GstRun gst;
  // Refused at negotiation, before the base class allocates a frame for them (a 16384 x 16384
  // frame is a GiB), with a message that says why rather than GStreamer's "not negotiated".
  struct Case {
    const char *downstream;
    const char *says;
  };
  const Case cases[] = {
      {"video/x-raw,width=16384,height=16384", "at most 8192x8192 pixels"},
      {"video/x-raw,width=64,height=8193", "at most 8192x8192 pixels"},
      {"video/x-raw,framerate=0/1", "needs a fixed frame rate"},
  };
  for (const Case &c : cases) {
    Pipeline pipeline("audiotestsrc num-buffers=20 ! audioconvert ! " + kElement + " ! " +
                      c.downstream + " ! fakesink");
    pipeline.play();
    const std::string error = pipeline.error();
    EXPECT_NE(error.find(c.says), std::string::npos) << c.downstream << ": " << error;
  }
}

// The user's configuration folder for the elements started while this lives.
class UserConfig {
public:
  UserConfig() : saved_(std::getenv("XDG_CONFIG_HOME")) {
    setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
  }
  ~UserConfig() { setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }
  UserConfig(const UserConfig &) = delete;
  UserConfig &operator=(const UserConfig &) = delete;

  // Writes the user's profile anew: a new file renamed over the old one, as editors save.
  void write(const std::string &text) const {
    const auto folder = folder_ / "velquorandine";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "new.ini") << text;
    std::filesystem::rename(folder / "new.ini", folder / "velquorandine.ini");
  }

private:
  std::string saved_;
  vq::testing::TempFolder folder_;
};

std::string oneHue(int hue) {
  return "[Velquorandine]\nMinHue=" + std::to_string(hue) + "\nMaxHue=" + std::to_string(hue) +
         "\nBrightness=1\nSaturation=1\n";
}

TEST(GstElement, ReadsTheUsersProfileWithThePropertiesOnTop) {
  GstRun gst;
  const uint32_t plain = toneColour("");
  UserConfig config;
  EXPECT_EQ(toneColour(""), plain) << "no user's profile yet: the defaults";
  config.write(oneHue(4));
  vq::testing::TempFolder folder;
  const std::string green = (folder / "green.ini").string();
  std::ofstream(green) << oneHue(2);
  // Hue 4 is blue, hue 2 green (as RGBx words: 0xFFBBGGRR).
  struct Case {
    std::string properties;
    uint32_t rgbx;
  };
  const Case cases[] = {
      {"", 0xFFFF0000u},
      {"inverted=false", 0xFF0000FFu},
      {"min-hue=2 max-hue=2", 0xFF00FF00u},
      {"profile=" + green, 0xFF00FF00u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(toneColour(c.properties), c.rgbx) << c.properties;
  }
}

TEST(GstElement, FollowsTheProfileAsItChanges) {
  GstRun gst;
  UserConfig config;
  config.write(oneHue(4));
  vq::testing::TempFolder folder;
  const std::string given = (folder / "given.ini").string();
  std::ofstream(given) << oneHue(4);
  // The user's profile, and one given as the property: rewritten while the song plays, the
  // colour changes within a few frames; removed, the colour stays until the file is back.
  for (const bool user : {true, false}) {
    SCOPED_TRACE(user ? "the user's profile" : "the profile property");
    Pipeline pipeline("audiotestsrc wave=sine volume=0.5 freq=1000 is-live=false num-buffers=200 ! "
                      "audioconvert ! " +
                      kElement + " bands=linear " + (user ? "" : "profile=" + given) +
                      " ! video/x-raw,format=RGBx,framerate=30/1,width=128,height=100 ! "
                      // One frame waiting at most: the frames after a rewrite are drawn after it.
                      "appsink name=out sync=false max-buffers=1");
    const auto rewrite = [&](int hue) {
      if (user) {
        config.write(oneHue(hue));
      } else {
        std::ofstream(given + ".new") << oneHue(hue);
        std::filesystem::rename(given + ".new", given);
      }
    };
    int seen = 0;
    std::vector<uint32_t> colours;
    const std::vector<Frame> frames = pipeline.frames([&](const Frame &frame) {
      // The tone's tallest bar, next to the centre row: the profile's one hue.
      int column = 0;
      for (int x = 0; x < frame.width; ++x) {
        column = frame.upperBar(x) > frame.upperBar(column) ? x : column;
      }
      colours.push_back(frame.at(column, frame.centre() - 2));
      ++seen;
      if (seen == 30) {
        rewrite(2);
      } else if (seen == 60 && !user) {
        std::filesystem::remove(given);
      } else if (seen == 90 && !user) {
        rewrite(0);
      }
    });
    ASSERT_GT(colours.size(), 120u);
    EXPECT_EQ(colours[25], 0xFFFF0000u) << "blue before the change";
    EXPECT_EQ(colours[40], 0xFF00FF00u) << "green after it";
    if (!user) {

      EXPECT_EQ(colours[80], 0xFF00FF00u) << "green while the file is gone";
      EXPECT_EQ(colours[110], 0xFF0000FFu) << "red once it is back";
    }
  }
}

TEST(GstElement, HuesHeldAsTheModuleHoldsThemWithAWarning) {
  GstRun gst;
  // The module holds MinHue to MaxHue; the element does the same, however the two are given, and
  // says so on the bus.
  struct Case {
    std::string properties;
    const char *warns; // "" for none
    std::function<bool(uint32_t)> holds;
  };
  const Case cases[] = {
      {"max-hue=-1", "min-hue 0 is above max-hue -1", grey},
      {"min-hue=0 max-hue=-1", "min-hue 0 is above max-hue -1", grey},
      {"min-hue=3 max-hue=2 brightness=1", "uses 2 for both",
       [](uint32_t w) { return w == 0xFF00FF00u; }}, // hue 2: green
      {"min-hue=2 max-hue=2", "", [](uint32_t w) { return !grey(w); }},
  };
  for (const Case &c : cases) {
    Pipeline pipeline(sinePipeline(1000, "bands=linear " + c.properties, 128, 100));
    const std::vector<Frame> frames = pipeline.frames();
    ASSERT_FALSE(frames.empty()) << c.properties << ": " << pipeline.error(0);
    const Frame &frame = steadyFrame(frames);
    int column = 0;
    for (int x = 0; x < frame.width; ++x) {
      column = frame.upperBar(x) > frame.upperBar(column) ? x : column;
    }
    const uint32_t word = frame.at(column, frame.centre() - 2);
    EXPECT_TRUE(c.holds(word)) << c.properties << ": " << std::hex << word;
    const std::string warning = pipeline.warning();
    if (*c.warns == '\0') {
      EXPECT_EQ(warning, "") << c.properties;
    } else {
      EXPECT_NE(warning.find(c.warns), std::string::npos) << c.properties << ": " << warning;
    }
  }
}

TEST(GstElement, ADecibelEndSetStaysWhileTheOtherFollows) {
  GstRun gst;
  // With the loudness followed, a tone 40 dB down draws as long a bar as a loud one; an end set
  // by hand stays put, as in listen: a floor above the quiet tone leaves it no bar, a ceiling
  // far above the loud tone shortens its bar.
  const int loud = toneBar(0.5, "");
  const int quiet = toneBar(0.005, "");
  EXPECT_GT(quiet, 100);
  EXPECT_LE(toneBar(0.005, "db-floor=-30"), 2) << "followed, quiet: " << quiet;
  EXPECT_LT(toneBar(0.5, "db-ceiling=40"), loud - 40) << "followed, loud: " << loud;
  // Both ends set: the fixed window, as with follow-loudness off.
  EXPECT_EQ(toneBar(0.5, "db-floor=-100 db-ceiling=0"),
            toneBar(0.5, "follow-loudness=false db-floor=-100 db-ceiling=0"));
}

TEST(GstElement, OneElementAtATime) {
  GstRun gst;
  std::optional<Pipeline> first;
  first.emplace("audiotestsrc is-live=true ! audioconvert ! " + kElement +
                " ! video/x-raw,format=RGBx,width=64,height=32 ! fakesink");
  Pipeline second("audiotestsrc num-buffers=5 ! audioconvert ! " + kElement +
                  " ! video/x-raw,format=RGBx,width=64,height=32 ! appsink name=out");
  ASSERT_NE(first->play(), GST_STATE_CHANGE_FAILURE);
  EXPECT_EQ(second.play(), GST_STATE_CHANGE_FAILURE);
  EXPECT_NE(second.error(1).find("another velquorandine element"), std::string::npos);
  // Once the first has stopped, the second may start.
  first.reset();
  EXPECT_FALSE(second.frames().empty());
}

TEST(GstElement, BadModulesAndProfilesAreErrorsNotHangsOrCrashes) {
  GstRun gst;
  vq::testing::TempFolder folder;
  const std::string notALibrary = (folder / "not-a-library.so").string();
  std::ofstream(notALibrary) << "text";
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string module = std::string("module=") + VQ_MODULE_PATH;
  struct Case {
    std::string properties;
    const char *says;
  };
  const Case cases[] = {
      {"module=" + (folder / "missing.so").string(), "missing.so"},
      {"module=" + notALibrary, "not-a-library.so"},
      {"module=\"\"", "no module"},
      {"module=" + fifo, "FIFO"},
      {"module=" + folder.path().string(), "folder"},
      {module + " profile=" + fifo, "FIFO"},
      {module + " profile=" + (folder / "missing.ini").string(), "missing.ini"},
      {module + " profile=" + folder.path().string(), "folder"},
      {module + " brightness=2", "brightness 2 is outside its range, 0 to 1"},
      {module + " saturation=-0.5", "saturation -0.5 is outside its range, 0 to 1"},
      {module + " min-hue=7", "min-hue 7 is outside its range, 0 to 6"},
      {module + " max-hue=6.5", "max-hue 6.5 is outside its range, at most 6"},
      {module + " follow-loudness=false db-floor=-10 db-ceiling=-20",
       "db-floor/db-ceiling: the floor -10 dB is not below the ceiling -20 dB"},
  };
  for (const Case &c : cases) {
    Pipeline pipeline("audiotestsrc num-buffers=5 ! audioconvert ! velquorandine " + c.properties +
                      " ! fakesink");
    EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE) << c.properties;
    const std::string error = pipeline.error(1);
    EXPECT_NE(error.find("cannot start the module"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.properties << ": " << error;
  }
}

// The element takes the values the kit's tables give (playerkit/value_ranges.h), which the
// command line's options read as well: each end of each range is taken, the next value beyond it
// is refused naming the range in the kit's words.
TEST(GstElement, PropertiesTakeExactlyTheKitsRanges) {
  GstRun gst;
  GstElement *element = gst_element_factory_make("velquorandine", nullptr);
  ASSERT_NE(element, nullptr);
  GObjectClass *klass = G_OBJECT_GET_CLASS(element);
  for (const char *name : {"db-floor", "db-ceiling"}) {
    SCOPED_TRACE(name);
    GParamSpec *property = g_object_class_find_property(klass, name);
    ASSERT_NE(property, nullptr);
    ASSERT_TRUE(G_IS_PARAM_SPEC_DOUBLE(property));
    EXPECT_EQ(G_PARAM_SPEC_DOUBLE(property)->minimum, vq::host::kLevelRange.lowest);
    EXPECT_EQ(G_PARAM_SPEC_DOUBLE(property)->maximum, vq::host::kLevelRange.highest);
  }
  gst_object_unref(element);

  const std::string module = std::string("module=") + VQ_MODULE_PATH;
  const auto text = [](float value) {
    char number[32] = {};
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    return std::string(number, end);
  };
  int checked = 0;
  for (int row = 0; row < vq::kSettingsCount; ++row) {
    if (vq::kSettingsTable[row].kind != vq::SettingKind::Real) {
      continue;
    }
    const char *name = vq::gst::kSettingProperties[static_cast<size_t>(row)].name;
    const vq::host::ValueRange range = vq::host::settingBounds(row);
    const std::string words = " is outside its range, " + vq::host::rangeText(range);
    struct Value {
      double value;
      bool taken;
    };
    std::vector<Value> values;
    for (const double end : {range.lowest, range.highest}) {
      if (std::isfinite(end)) {
        const auto bound = static_cast<float>(end);
        values.push_back({bound, true});
        values.push_back(
            {std::nextafter(bound, end == range.lowest ? -INFINITY : INFINITY), false});
      }
    }
    for (const Value &v : values) {
      const std::string given = text(static_cast<float>(v.value));
      SCOPED_TRACE(std::string(name) + "=" + given);
      Pipeline pipeline("audiotestsrc num-buffers=2 ! audioconvert ! velquorandine " + module +
                        " " + name + "=" + given + " ! fakesink");
      if (v.taken) {
        EXPECT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE) << pipeline.error(1);
      } else {
        EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        EXPECT_NE(pipeline.error(1).find(std::string(name) + " " + given + words),
                  std::string::npos);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// A profile too large for a settings file is not read, and the player is told why on the bus;
// the stream still plays, with the defaults.
TEST(GstElement, AProfileThatIsNotReadIsAWarning) {
  GstRun gst;
  vq::testing::TempFolder folder;
  const std::string big = (folder / "big.ini").string();
  std::ofstream(big) << "[Velquorandine]\nMinHue=4\n";
  std::filesystem::resize_file(big, 300'000'000); // none of it on the disk
  Pipeline pipeline("audiotestsrc num-buffers=5 ! audioconvert ! velquorandine module=" +
                    std::string(VQ_MODULE_PATH) + " profile=" + big + " ! fakesink");
  EXPECT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
  const std::string warning = pipeline.warning(5);
  EXPECT_NE(warning.find("big.ini"), std::string::npos) << warning;
  EXPECT_NE(warning.find("not read: it is 300000000 bytes"), std::string::npos) << warning;
  EXPECT_EQ(pipeline.error(1), "");
}

// The messages on the bus quote the profile's path, which the player or the environment chose
// and a player may print to a terminal: its control characters are escaped, in a warning and in
// an error alike.
TEST(GstElement, ThePathsTheBusQuotesAreEscaped) {
  GstRun gst;
  vq::testing::TempFolder folder;
  const std::filesystem::path odd = folder / "odd\x1b[2J\x1b]0;owned\x07";
  std::filesystem::create_directory(odd);
  std::ofstream((odd / "big.ini").string()) << "[Velquorandine]\nMinHue=4\n";
  std::filesystem::resize_file(odd / "big.ini", 300'000'000);
  ASSERT_EQ(mkfifo((odd / "fifo.ini").c_str(), 0600), 0);
  const std::string shown = "odd\\x1b[2J\\x1b]0;owned\\x07";
  const std::string start = "audiotestsrc num-buffers=5 ! audioconvert ! velquorandine module=" +
                            std::string(VQ_MODULE_PATH) + " profile=\"";
  {
    Pipeline warned(start + (odd / "big.ini").string() + "\" ! fakesink");
    EXPECT_NE(warned.play(), GST_STATE_CHANGE_FAILURE);
    const std::string warning = warned.warning(5);
    EXPECT_NE(warning.find(shown + "/big.ini"), std::string::npos) << warning;
    EXPECT_EQ(warning.find_first_of("\x1b\x07"), std::string::npos) << warning;
  } // one element at a time

  Pipeline refused(start + (odd / "fifo.ini").string() + "\" ! fakesink");
  EXPECT_EQ(refused.play(), GST_STATE_CHANGE_FAILURE);
  const std::string error = refused.error(1);
  EXPECT_NE(error.find(shown + "/fifo.ini"), std::string::npos) << error;
  EXPECT_EQ(error.find_first_of("\x1b\x07"), std::string::npos) << error;
}

} // namespace
