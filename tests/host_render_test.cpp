// The preview host's rendering, end to end through the built program: a tone and silence as
// PNG frames, the background, alpha, pitch and profile, a single frame and a contact sheet being
// frames of the full render; and the frame buffer's pixels, white box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "host/output/contact_sheet.h"
#include "host/output/frames_output.h"
#include "host/render/frame_buffer.h"
#include "playerkit/spectrum.h"
#include "tests/support/host.h"

namespace {

namespace fs = std::filesystem;
using namespace vq::host;
using namespace vq::host::testing;

// ---- Helpers: pictures ----------------------------------------------------------------------

// An exponential sweep, for pictures whose peak markers keep moving.
Channel sweep(int32_t rate, double seconds, double from, double to, double amplitude) {
  const auto samples = static_cast<size_t>(seconds * rate);
  Channel out(samples);
  const double ratio = std::log(to / from);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase =
        2.0 * std::numbers::pi * from * seconds / ratio * (std::exp(ratio * t / seconds) - 1.0);
    // a beat every 0.3 s, so bars rise and fall
    const double beat = 0.3 + 0.7 * std::exp(-std::fmod(t, 0.3) / 0.05);
    out[i] = static_cast<float>(amplitude * beat * std::sin(phase));
  }
  return out;
}

// The spectrum bin that column x of a frame `width` wide shows, with Enhance off.
int32_t binOfColumn(int32_t x, int32_t width) {
  return static_cast<int32_t>(static_cast<double>(x) / width * 255.0);
}

// The length of the bar of column x in one half: the run of palette pixels (neither the
// background nor a white marker) going outward from the centre row. The upper bar starts one
// row above the centre row, the lower bar on it.
int32_t barLength(const Picture &frame, int32_t x, bool upper, Rgb background) {
  const int32_t centre = frame.height / 2;
  int32_t length = 0;
  for (int32_t y = upper ? centre - 1 : centre; y >= 0 && y < frame.height; y += upper ? -1 : 1) {
    const Rgb pixel = frame.rgb(x, y);
    if (pixel == background || pixel == kWhite) {
      break;
    }
    ++length;
  }
  return length;
}

// Whether every pixel strictly inside one half of column x is the background.
bool halfIsEmpty(const Picture &frame, int32_t x, bool upper, Rgb background) {
  const int32_t centre = frame.height / 2;
  const int32_t from = upper ? 0 : centre + 1;
  const int32_t to = upper ? centre : frame.height;
  for (int32_t y = from; y < to; ++y) {
    if (frame.rgb(x, y) != background) {
      return false;
    }
  }
  return true;
}

// ---- End to end: a tone and silence, as PNG frames ------------------------------------------

// The analysis runs at 44.1 kHz: 16 cycles per analysis block there, bin 16 of the linear bands.
constexpr int32_t kToneRate = kAnalysisRate;
constexpr double kToneHz = 16.0 * kAnalysisRate / kWindowSize;
// The player-like analysis with a fixed decibel window.
const std::vector<std::string> kLinearBands = {"--bands", "linear",       "--db-floor",
                                               "-70",     "--db-ceiling", "-10"};
constexpr int32_t kToneBin =
    static_cast<int32_t>(kToneHz * kWindowSize / kToneRate); // the bin the tone sits on
constexpr double kToneSeconds = 0.6515;                      // not a whole number of frames
constexpr int32_t kFrameWidth = 256;
constexpr int32_t kFrameHeight = 560; // bars up to 280 rows: none is cut short
constexpr int32_t kFramesPerSecond = 20;
constexpr int64_t kSteadyFrame = 10; // 0.5 s: well past the tone's fade-in

struct ToneCase {
  const char *name;
  bool stereo;
  bool toneLeft; // for mono: the one channel
  bool toneRight;
};

void PrintTo(const ToneCase &c, std::ostream *out) { *out << c.name; }

class ToneFrames : public HostTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneFrames, ToneLightsItsColumnsAndSilenceLeavesTheCentreLine) {
  const ToneCase &c = GetParam();
  const Channel sound = fadedTone(kToneRate, kToneSeconds, kToneHz, 0.5);
  const Channel quiet(sound.size(), 0.0f);
  std::vector<Channel> channels = {c.toneLeft ? sound : quiet};
  if (c.stereo) {
    channels.push_back(c.toneRight ? sound : quiet);
  }
  writeWav(path("in.wav"), kToneRate, channels);

  std::vector<std::string> arguments = {
      "render", "in.wav",
      "-o",     "frames/",
      "--size", std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight),
      "--fps",  std::to_string(kFramesPerSecond)};
  arguments.insert(arguments.end(), kLinearBands.begin(), kLinearBands.end());
  const ProgramRun run = preview(arguments);
  ASSERT_EQ(run.status, 0) << run.err;

  // One frame per 1/fps, the last one starting inside the audio and none after it.
  int64_t frames = 0;
  for (const auto &entry : fs::directory_iterator(dir / "frames")) {
    frames += entry.path().extension() == ".png" ? 1 : 0;
  }
  const double duration = static_cast<double>(sound.size()) / kToneRate;
  EXPECT_LT(static_cast<double>(frames - 1) / kFramesPerSecond, duration);
  EXPECT_GE(static_cast<double>(frames) / kFramesPerSecond, duration);
  EXPECT_TRUE(fs::exists(dir / "frames" / "frame_000000.png"));

  const Picture frame = readPng(path("frames/frame_000010.png"));
  ASSERT_EQ(frame.width, kFrameWidth);
  ASSERT_EQ(frame.height, kFrameHeight);
  ASSERT_EQ(frame.channels, 3); // opaque background: RGB

  const bool upperLit = c.toneLeft;
  const bool lowerLit = c.stereo ? c.toneRight : c.toneLeft;
  const int32_t centre = kFrameHeight / 2;
  for (const bool upper : {true, false}) {
    const bool lit = upper ? upperLit : lowerLit;
    int32_t longest = 0;
    for (int32_t x = 0; x < kFrameWidth; ++x) {
      longest = std::max(longest, barLength(frame, x, upper, kBlack));
    }
    for (int32_t x = 0; x < kFrameWidth; ++x) {
      const int32_t distance = std::abs(binOfColumn(x, kFrameWidth) - kToneBin);
      SCOPED_TRACE(::testing::Message() << (upper ? "upper" : "lower") << " half, column " << x);
      if (!lit || distance > 3) {
        EXPECT_TRUE(halfIsEmpty(frame, x, upper, kBlack));
      } else if (distance == 0) {
        EXPECT_GT(barLength(frame, x, upper, kBlack), 0);
        EXPECT_EQ(barLength(frame, x, upper, kBlack), longest);
      } else if (distance == 1) {
        EXPECT_GT(barLength(frame, x, upper, kBlack), 0);
      }
    }
  }
  // The centre row: red (the gradient's first entry under the default settings) where the
  // lower bar begins, white (the lower peak marker at rest) everywhere else.
  for (int32_t x = 0; x < kFrameWidth; ++x) {
    SCOPED_TRACE(::testing::Message() << "centre row, column " << x);
    if (lowerLit && binOfColumn(x, kFrameWidth) == kToneBin) {
      EXPECT_TRUE(isRed(frame.rgb(x, centre)));
    } else if (!lowerLit || std::abs(binOfColumn(x, kFrameWidth) - kToneBin) > 3) {
      EXPECT_EQ(frame.rgb(x, centre), kWhite);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, ToneFrames,
                         ::testing::Values(ToneCase{"LeftToneRightSilent", true, true, false},
                                           ToneCase{"LeftSilentRightTone", true, false, true},
                                           ToneCase{"MonoToneDrivesBoth", false, true, true},
                                           ToneCase{"SilenceBoth", true, false, false}),
                         [](const auto &test) { return std::string(test.param.name); });

// ---- End to end: background, alpha, pitch, profile -------------------------------------------

// Renders a mono 1 kHz tone to one PNG with extra options and returns the picture.
class TonePicture : public HostTest {
protected:
  Picture render(const std::vector<std::string> &options) {
    writeWav(path("in.wav"), kToneRate, {fadedTone(kToneRate, kToneSeconds, kToneHz, 0.5)});
    std::vector<std::string> arguments = {"render", "in.wav",  "-o",   "out.png",
                                          "--size", "256x120", "--at", "0.5"};
    arguments.insert(arguments.end(), kLinearBands.begin(), kLinearBands.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return readPng(path("out.png"));
  }
  int32_t toneColumn() const {
    for (int32_t x = 0; x < 256; ++x) {
      if (binOfColumn(x, 256) == kToneBin) {
        return x;
      }
    }
    return 0;
  }
};

TEST_F(TonePicture, TransparentBackgroundGivesRgbaWithUntouchedPixelsClear) {
  const Picture picture = render({"--background", "transparent"});
  ASSERT_EQ(picture.channels, 4);
  const int32_t centre = picture.height / 2;
  // far from the tone nothing is drawn but the centre line
  EXPECT_EQ(picture.alpha(200, 0), 0);
  EXPECT_EQ(picture.rgb(200, 0), kBlack);
  EXPECT_EQ(picture.alpha(200, centre), 255);
  EXPECT_EQ(picture.rgb(200, centre), kWhite);
  // the tone's bar is opaque and red at the centre
  EXPECT_EQ(picture.alpha(toneColumn(), centre - 1), 255);
  EXPECT_TRUE(isRed(picture.rgb(toneColumn(), centre)));
}

TEST_F(TonePicture, ColouredBackgroundFillsWhatTheModuleDoesNotDraw) {
  const Picture picture = render({"--background", "102030"});
  ASSERT_EQ(picture.channels, 3);
  EXPECT_EQ(picture.rgb(200, 0), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(picture.rgb(200, picture.height / 2), kWhite);
}

TEST_F(TonePicture, PitchWiderThanTheFrameChangesNothingShown) {
  const Picture plain = render({});
  const Picture pitched = render({"--pitch", "300"});
  EXPECT_EQ(plain.bytes, pitched.bytes);
}

TEST_F(TonePicture, ProfileReachesTheModule) {
  // Hue 4 (blue) at every distance from the centre: the red centre turns blue.
  std::ofstream(path("blue.ini")) << "[Velquorandine]\nMinHue=4\nMaxHue=4\n";
  const Picture picture = render({"--profile", "blue.ini"});
  const Rgb centre = picture.rgb(toneColumn(), picture.height / 2);
  EXPECT_EQ(centre.red, 0);
  EXPECT_EQ(centre.green, 0);
  EXPECT_GT(centre.blue, 0);
}

// ---- End to end: a single frame and a sheet are the frames of the full render ----------------

class FrameChoice : public HostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FrameChoice, SinglePictureAndSheetTilesMatchTheFullRender) {
  constexpr int32_t kRate = 8000;
  constexpr int32_t kFps = 240; // many frames from a short clip: 600 in 2.5 s
  constexpr int32_t kWidth = 40;
  constexpr int32_t kHeight = 300; // room for markers up to 150 rows
  writeWav(path("in.wav"), kRate,
           {sweep(kRate, 2.5, 60.0, 3500.0, 0.6), sweep(kRate, 2.5, 3500.0, 60.0, 0.6)});
  std::vector<std::string> common = {"--size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "--fps", std::to_string(kFps)};
  if (GetParam()) {
    common.push_back("--keep-pixels");
  }
  const auto render = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"render", "in.wav"});
    arguments.insert(arguments.end(), common.begin(), common.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  render({"-o", "all/"});
  // frame 2.3125 * 240 = 555: rendered after a warm-up that skips the first frames
  render({"-o", "one.png", "--at", "2.3125"});
  // two tiles: frames 150 and 450, the second after a skip
  render({"-o", "sheet.png", "--sheet", "2"});

  const Picture one = readPng(path("one.png"));
  EXPECT_EQ(one.bytes, readPng(path("all/frame_000555.png")).bytes);

  const Picture sheet = readPng(path("sheet.png"));
  const std::array<int64_t, 2> tiles = {150, 450};
  ASSERT_EQ(sheetFrames(600, 2), std::vector<int64_t>(tiles.begin(), tiles.end()));
  for (size_t i = 0; i < tiles.size(); ++i) {
    const Picture frame = readPng(path("all/" + frameFileName(tiles[i])));
    const int32_t left = kSheetGap + static_cast<int32_t>(i) * (kWidth + kSheetGap);
    bool same = true;
    for (int32_t y = 0; y < kHeight && same; ++y) {
      for (int32_t x = 0; x < kWidth && same; ++x) {
        same = sheet.rgb(left + x, kSheetGap + y) == frame.rgb(x, y);
      }
    }
    EXPECT_TRUE(same) << "tile " << i << " differs from frame " << tiles[i];
  }
}

TEST_F(HostTest, ShrunkSheetTilesShowTheFramesAndTheirTimes) {
  constexpr int32_t kRate = 8000;
  writeWav(path("in.wav"), kRate,
           {sweep(kRate, 2.0, 60.0, 3500.0, 0.6), sweep(kRate, 2.0, 3500.0, 60.0, 0.6)});
  const ProgramRun run = preview({"render", "in.wav", "-o", "sheet.png", "--sheet", "4", "--size",
                                  "640x360", "--tile-width", "200"});
  ASSERT_EQ(run.status, 0) << run.err;
  const SheetLayout layout = SheetLayout::of(4, 640, 360, 200);
  EXPECT_NE(run.err.find("4 tiles of 200x113 in 2 columns"), std::string::npos) << run.err;
  // A picture has no playing speed.
  EXPECT_EQ(run.err.find("real time"), std::string::npos) << run.err;

  const Picture sheet = readPng(path("sheet.png"));
  ASSERT_EQ(sheet.width, layout.width);
  ASSERT_EQ(sheet.height, layout.height);
  const Rgb gap{kSheetGapColour, kSheetGapColour, kSheetGapColour};
  const Rgb label{kSheetLabelLevel, kSheetLabelLevel, kSheetLabelLevel};
  for (int32_t tile = 0; tile < 4; ++tile) {
    const auto left = static_cast<int32_t>(layout.tileLeft(tile));
    const auto top = static_cast<int32_t>(layout.tileTop(tile));
    // The shrunk frame: every frame column has a lit centre row (a bar or a marker), so every
    // tile column shows some light.
    int32_t litColumns = 0;
    for (int32_t x = 0; x < layout.tileWidth; ++x) {
      bool lit = false;
      for (int32_t y = 0; y < layout.tileHeight; ++y) {
        const Rgb pixel = sheet.rgb(left + x, top + y);
        lit = lit || !(pixel == kBlack);
      }
      litColumns += static_cast<int32_t>(lit);
    }
    EXPECT_EQ(litColumns, layout.tileWidth) << "tile " << tile;
    // The band under it holds letters in the label colour, and nothing else but the grey.
    int32_t letters = 0;
    bool onlyGreyAndLetters = true;
    for (int32_t y = 0; y < layout.labelHeight; ++y) {
      for (int32_t x = 0; x < layout.tileWidth; ++x) {
        const Rgb pixel = sheet.rgb(left + x, top + layout.tileHeight + y);
        letters += static_cast<int32_t>(pixel == label);
        onlyGreyAndLetters = onlyGreyAndLetters && (pixel == label || pixel == gap);
      }
    }
    EXPECT_GT(letters, 20) << "tile " << tile;
    EXPECT_TRUE(onlyGreyAndLetters) << "tile " << tile;
  }
}

INSTANTIATE_TEST_SUITE_P(Clearing, FrameChoice, ::testing::Values(false, true),
                         [](const auto &test) {
                           return std::string(test.param ? "KeepPixels" : "Cleared");
                         });

// ---- White box: pixels ---------------------------------------------------------------------

TEST(Pixels, WordsReadAsRgbaInTheModulesDefaultOrder) {
  FrameBuffer buffer(2, 1, 3, Background{true, 0, 0, 0}, false);
  uint32_t *const pixels = buffer.startFrame();
  pixels[0] = 0xFF0000FFu; // red, as the module packs it with Inverted = 1
  pixels[1] = 0xFF123456u;
  pixels[2] = 0xFFFFFFFFu; // beyond the width, inside the pitch: never shown
  std::vector<uint8_t> rgba;
  buffer.copyOut(rgba, true);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0x56, 0x34, 0x12, 0xFF}));
  std::vector<uint8_t> rgb;
  buffer.copyOut(rgb, false);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{0xFF, 0, 0, 0x56, 0x34, 0x12}));
}

TEST(Pixels, FramesStartFromTheBackgroundUnlessKept) {
  for (const bool keep : {false, true}) {
    FrameBuffer buffer(1, 1, 1, parseBackground("102030"), keep);
    buffer.startFrame()[0] = 0xFFFFFFFFu;
    const uint32_t next = buffer.startFrame()[0];
    EXPECT_EQ(next, keep ? 0xFFFFFFFFu : 0xFF302010u) << (keep ? "kept" : "cleared");
  }
}

} // namespace
