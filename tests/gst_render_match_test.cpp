// The element and `render -o -` draw the same frames of the same sound: a pipeline parsed from the
// text a user gives gst-launch-1.0 (filesrc, wavparse, the element at a fixed decibel window,
// the size and frame rate in caps, an appsink) against the raw RGBA frames of the program, byte
// for byte, the last frames included. The element leaves what the module does not draw
// transparent (0x00000000), as `render --background transparent` does. Frame rates above the sample
// rate, whose frames may hold no sample at all, which the element's pad allows and `render` does
// not, give the frame count of the frame rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/input/audio_decoder.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "safefile/file_kind.h"
#include "tests/support/files.h"
#include "tests/support/gst_pipeline.h"
#include "tests/support/host.h"
#include "tests/support/sounds.h"

namespace {

using vq::gst::testing::Frame;
using vq::gst::testing::GstRun;
using vq::gst::testing::Pipeline;
namespace host = vq::host;

constexpr int32_t kRate = 44100;
constexpr const char *kSong = "/usr/share/games/etr/music/race1-jt.ogg";

// The first `seconds` of a real song, as the host decodes it; none if the song is missing.
std::optional<host::AudioClip> songStart(double seconds) {
  if (!vq::safefile::notARegularFile(kSong).empty()) {
    return std::nullopt;
  }
  host::AudioDecoder decoder(kSong);
  EXPECT_EQ(decoder.sampleRate(), kRate);
  const auto wanted = static_cast<size_t>(seconds * kRate);
  host::AudioClip clip;
  clip.sampleRate = kRate;
  std::vector<float> left;
  std::vector<float> right;
  while (clip.left.size() < wanted && decoder.read(left, right)) {
    clip.left.insert(clip.left.end(), left.begin(), left.end());
    clip.right.insert(clip.right.end(), right.begin(), right.end());
  }
  clip.left.resize(std::min(wanted, clip.left.size()));
  clip.right.resize(clip.left.size());
  return clip;
}

struct Case {
  const char *what;
  bool song; // a piece of the song, else the formula's music (sounds.h)
  double seconds;
  host::FrameRate fps;
  int width;
  int height;
  const char *bands;
  bool againstRender; // the frame rate is one that render takes
};

TEST(GstRenderMatch, TheElementDrawsRendersFramesToTheLast) {
  GstRun gst;
  const Case cases[] = {
      {"a song at 30 fps", true, 4.0123, {30, 1}, 320, 200, "log", true},
      {"a song at 25 fps, linear bands", true, 3.3017, {25, 1}, 256, 160, "linear", true},
      {"music at NTSC's rate", false, 2.05, {30000, 1001}, 200, 120, "log", true},
      {"music at render's highest rate", false, 1.0071, {240, 1}, 64, 48, "log", true},
      {"frames of no sample or one", false, 0.1003, {48000, 1}, 16, 16, "log", false},
      {"frames of no sample or one, linear", false, 0.0501, {60000, 1}, 16, 16, "linear", false},
      {"a frame rate the pad allows far above", false, 0.0102, {1000000, 3}, 8, 8, "log", false},
  };
  vq::testing::TempFolder folder;
  for (const Case &c : cases) {
    const std::string fps =
        std::to_string(c.fps.numerator) + "/" + std::to_string(c.fps.denominator);
    SCOPED_TRACE(std::string(c.what) + " (" + fps + ", " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + ", " + c.bands + " bands)");
    std::optional<host::AudioClip> clip =
        c.song ? songStart(c.seconds) : host::testing::music(kRate, c.seconds);
    if (!clip) {
      ADD_FAILURE() << kSong << " is missing (Debian package extremetuxracer-data)";
      continue;
    }
    const std::string wav = (folder / "sound.wav").string();
    host::testing::writeWav(wav, kRate, {clip->left, clip->right});

    const std::string levels = "follow-loudness=false db-floor=-70 db-ceiling=-10";
    Pipeline pipeline("filesrc location=" + wav +
                      " ! wavparse ! velquorandine module=" + VQ_MODULE_PATH + " bands=" + c.bands +
                      " " + levels + " ! video/x-raw,format=RGBA,width=" + std::to_string(c.width) +
                      ",height=" + std::to_string(c.height) + ",framerate=" + fps +
                      " ! appsink name=out sync=false");
    const std::vector<Frame> frames = pipeline.frames();
    EXPECT_EQ(pipeline.error(0), "");

    const int64_t expected = host::framesOf(clip->sampleCount(), kRate, c.fps);
    ASSERT_GT(expected, 0);
    EXPECT_EQ(static_cast<int64_t>(frames.size()), expected) << "frames by the frame rule";
    if (!c.againstRender) {
      continue;
    }

    const host::testing::ProgramRun run =
        host::testing::runIn(folder.path(), VQ_PREVIEW_PATH,
                             {"render", wav, "-o", "-", "--size",
                              std::to_string(c.width) + "x" + std::to_string(c.height), "--scale",
                              "1", "--fps", fps, "--bands", c.bands, "--db-floor", "-70",
                              "--db-ceiling", "-10", "--background", "transparent"});
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t frameBytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4;
    ASSERT_EQ(run.out.size() % frameBytes, 0u);
    const size_t rendered = run.out.size() / frameBytes;
    EXPECT_EQ(static_cast<int64_t>(rendered), expected) << "render's frames";
    for (size_t k = 0; k < std::min(rendered, frames.size()); ++k) {
      const Frame &frame = frames[k];
      ASSERT_EQ(frame.pitch, c.width);
      ASSERT_EQ(frame.words.size() * 4, frameBytes);
      if (std::memcmp(frame.words.data(), run.out.data() + k * frameBytes, frameBytes) != 0) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(frame.words.data());
        size_t at = 0;
        while (bytes[at] == static_cast<uint8_t>(run.out[k * frameBytes + at])) {
          ++at;
        }
        ADD_FAILURE() << "frame " << k << " of " << rendered << " differs from render's at byte "
                      << at << ": " << int{bytes[at]} << " against "
                      << int{static_cast<uint8_t>(run.out[k * frameBytes + at])};
        break;
      }
    }
  }
}

} // namespace
