// The preview host: end to end through the built velquorandine-preview program (generated WAV
// files in, PNG frames and videos out), and white-box checks of its stages through vq_host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/command_options.h"
#include "host/cli/render_job.h"
#include "host/cli/suggestions.h"
#include "host/common/scratch_folder.h"
#include "host/output/contact_sheet.h"
#include "host/output/frames_output.h"
#include "host/output/video_output.h"
#include "host/render/frame_buffer.h"
#include "playerkit/analysis.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/host_error.h"
#include "playerkit/spectrum.h"
#include "tests/support/cases.h"
#include "tests/support/host.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace vq::host;
using namespace vq::host::testing;

// ---- Helpers: files, pictures, processes ---------------------------------------------------

// A sine of `frequency` Hz and `amplitude`, rising over `fadeSeconds` with a raised cosine so
// that its start does not splash energy over the whole spectrum.
Channel tone(int32_t rate, double seconds, double frequency, double amplitude,
             double fadeSeconds = 0.2) {
  const auto samples = static_cast<size_t>(seconds * rate);
  Channel out(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double fade =
        t < fadeSeconds ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / fadeSeconds) : 1.0;
    out[i] =
        static_cast<float>(amplitude * fade * std::sin(2.0 * std::numbers::pi * frequency * t));
  }
  return out;
}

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
  const Channel sound = tone(kToneRate, kToneSeconds, kToneHz, 0.5);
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
    writeWav(path("in.wav"), kToneRate, {tone(kToneRate, kToneSeconds, kToneHz, 0.5)});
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

// ---- End to end: videos ---------------------------------------------------------------------

// ffprobe's view of a file: one key=value map per stream.
std::vector<std::map<std::string, std::string>> probe(const fs::path &cwd,
                                                      const std::string &file) {
  const ProgramRun run = runIn(cwd, "ffprobe",
                               {"-v", "error", "-count_frames", "-show_entries",
                                "stream=codec_type,codec_name,width,height,pix_fmt,nb_read_frames:"
                                "stream_tags=alpha_mode",
                                "-of", "compact", "file:" + file});
  EXPECT_EQ(run.status, 0) << "ffprobe: " << run.err;
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) {
      const size_t equals = part.find('=');
      if (equals != std::string::npos) {
        fields[part.substr(0, equals)] = part.substr(equals + 1);
      }
    }
    if (!fields.empty()) {
      streams.push_back(fields);
    }
  }
  return streams;
}

struct VideoCase {
  const char *name;
  const char *extension;
  const char *background;
  const char *videoCodec;
  bool alpha;
};

void PrintTo(const VideoCase &c, std::ostream *out) { *out << c.name; }

class Videos : public HostTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(Videos, RenderWithSizeFrameCountAndSound) {
  const VideoCase &c = GetParam();
  constexpr int32_t kRate = 44100;
  constexpr int32_t kFps = 25;
  constexpr double kSeconds = 1.01; // 25.25 frames' worth: 26 frames
  writeWav(path("-tone.wav"), kRate,
           {tone(kRate, kSeconds, 440.0, 0.4), tone(kRate, kSeconds, 2000.0, 0.4)});
  // Both names begin with '-': they must reach ffmpeg as files, not as options.
  const std::string output = std::string("-clip") + c.extension;
  const ProgramRun run =
      preview({"render", "-o", output, "--size", "64x48", "--fps", std::to_string(kFps),
               "--background", c.background, "--", "-tone.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(dir / output));

  const auto streams = probe(dir, output);
  const auto video = std::find_if(streams.begin(), streams.end(),
                                  [](const auto &s) { return s.at("codec_type") == "video"; });
  ASSERT_NE(video, streams.end()) << "no video stream";
  EXPECT_EQ(video->at("codec_name"), c.videoCodec);
  EXPECT_EQ(video->at("width"), "64");
  EXPECT_EQ(video->at("height"), "48");
  EXPECT_EQ(video->at("nb_read_frames"), "26");
  // VP9 carries alpha in a side stream that the file tags; ProRes 4444 in its pixel format.
  const bool hasAlpha =
      (video->count("tag:alpha_mode") != 0 && video->at("tag:alpha_mode") == "1") ||
      video->at("pix_fmt").starts_with("yuva");
  EXPECT_EQ(hasAlpha, c.alpha);
  EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [](const auto &s) {
    return s.at("codec_type") == "audio";
  })) << "no audio stream";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Videos,
    ::testing::Values(VideoCase{"Mp4", ".mp4", "000000", "h264", false},
                      VideoCase{"MkvTransparentHasNoAlpha", ".mkv", "transparent", "h264", false},
                      VideoCase{"WebmTransparent", ".webm", "transparent", "vp9", true},
                      VideoCase{"WebmOpaque", ".webm", "203040", "vp9", false},
                      VideoCase{"MovTransparent", ".mov", "transparent", "prores", true}),
    [](const auto &test) { return std::string(test.param.name); });

// ---- End to end: errors ---------------------------------------------------------------------

struct ErrorCase {
  const char *name;
  std::vector<std::string> arguments; // "{lib}" stands for the library without QueryModule
  int status;
  std::vector<std::string> mentions; // texts the error message must contain
};

void PrintTo(const ErrorCase &c, std::ostream *out) { *out << c.name; }

class Errors : public HostTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, SayWhatWasWrongAndExitNonZero) {
  const ErrorCase &c = GetParam();
  writeWav(path("ok.wav"), 8000, {tone(8000, 0.2, 440.0, 0.5)});
  writeWav(path("none.wav"), 8000, {Channel{}});
  std::ofstream(path("garbage.wav")) << "RIFF, but then nothing that a WAV file holds";
  std::ofstream(path("empty.wav")).close();

  std::vector<std::string> arguments = c.arguments;
  for (std::string &argument : arguments) {
    if (argument == "{lib}") {
      argument = VQ_NO_QUERY_MODULE_PATH;
    }
  }
  const ProgramRun run = preview(arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  for (const std::string &text : c.mentions) {
    EXPECT_NE(run.err.find(text), std::string::npos)
        << "the message does not mention '" << text << "':\n"
        << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

const std::vector<std::string> kRenderOk = {"render", "ok.wav", "-o", "out.png"};

std::vector<std::string> renderOkWith(std::vector<std::string> more) {
  std::vector<std::string> arguments = kRenderOk;
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        ErrorCase{"MissingAudio",
                  {"render", "missing.wav", "-o", "out.png"},
                  1,
                  {"missing.wav", "no such file"}},
        ErrorCase{"CorruptAudio",
                  {"render", "garbage.wav", "-o", "out.png"},
                  1,
                  {"cannot read audio file 'garbage.wav'"}},
        ErrorCase{"EmptyFile",
                  {"render", "empty.wav", "-o", "out.png"},
                  1,
                  {"cannot read audio file 'empty.wav'"}},
        ErrorCase{
            "NoSamples", {"render", "none.wav", "-o", "out.png"}, 1, {"none.wav", "no samples"}},
        ErrorCase{"SizeZero", renderOkWith({"--size", "0x48"}), 2, {"--size", "0x48"}},
        ErrorCase{"SizeNotWxH", renderOkWith({"--size", "big"}), 2, {"--size", "big"}},
        ErrorCase{"SizeTooLarge", renderOkWith({"--size", "9000x100"}), 2, {"--size", "8192"}},
        ErrorCase{"PitchBelowWidth",
                  renderOkWith({"--size", "64x48", "--pitch", "63"}),
                  2,
                  {"--pitch", "63"}},
        ErrorCase{"FpsZero", renderOkWith({"--fps", "0"}), 2, {"--fps"}},
        ErrorCase{
            "BadBackground", renderOkWith({"--background", "red"}), 2, {"--background", "red"}},
        ErrorCase{"BadScale",
                  renderOkWith({"--db-floor", "-10", "--db-ceiling", "-20"}),
                  2,
                  {"--db-floor"}},
        ErrorCase{"AtPastTheEnd", renderOkWith({"--at", "5"}), 2, {"--at", "past the end"}},
        ErrorCase{"SheetOfNone", renderOkWith({"--sheet", "0"}), 2, {"--sheet"}},
        ErrorCase{
            "SheetOnAVideo", {"render", "ok.wav", "-o", "out.mp4", "--sheet", "4"}, 2, {"--sheet"}},
        ErrorCase{"TileWidthWithoutSheet",
                  renderOkWith({"--tile-width", "100"}),
                  2,
                  {"--tile-width", "--sheet"}},
        ErrorCase{"TileWidthOverTheFrame",
                  renderOkWith({"--size", "64x48", "--sheet", "2", "--tile-width", "65"}),
                  2,
                  {"--tile-width", "64"}},
        ErrorCase{"OddSizeForH264",
                  {"render", "ok.wav", "-o", "out.mp4", "--size", "65x48"},
                  2,
                  {"even"}},
        ErrorCase{"UnknownOutput", {"render", "ok.wav", "-o", "out.txt"}, 2, {"out.txt"}},
        ErrorCase{
            "OutputFolderMissing", {"render", "ok.wav", "-o", "no/such/out.png"}, 2, {"no/such"}},
        ErrorCase{"MissingModule",
                  renderOkWith({"--module", "nomodule.so"}),
                  2,
                  {"nomodule.so", "does not exist"}},
        ErrorCase{"NotALibrary",
                  renderOkWith({"--module", "ok.wav"}),
                  1,
                  {"cannot load module 'ok.wav'"}},
        ErrorCase{"LibraryWithoutQueryModule",
                  renderOkWith({"--module", "{lib}"}),
                  1,
                  {"has no QueryModule"}},
        ErrorCase{"MissingProfile",
                  renderOkWith({"--profile", "none.ini"}),
                  2,
                  {"none.ini", "does not exist"}},
        ErrorCase{"NoSubcommand", {}, 2, {}},
        ErrorCase{"UnknownOption", renderOkWith({"--colour", "red"}), 2, {"--colour"}}),
    [](const auto &test) { return std::string(test.param.name); });

// ---- End to end: settings -------------------------------------------------------------------

using SettingsCommands = HostTest;

// What `settings show` prints for these seven texts.
std::string shownText(const vq::cases::SavedTexts &texts) {
  std::string shown = "[Velquorandine]\n";
  for (size_t i = 0; i < texts.size(); ++i) {
    shown += std::string(vq::cases::kKeyOrder[i].key) + "=" + std::string(texts[i]) + "\n";
  }
  return shown;
}

std::string defaultSettingsText() { return shownText(vq::cases::kDefaultTexts); }

TEST_F(SettingsCommands, EnhanceWithLogBandsIsWarnedAboutWhereverItComesFrom) {
  writeWav(path("in.wav"), 8000, {tone(8000, 0.2, 440.0, 0.5)});
  std::ofstream(path("enhance.ini")) << "[Velquorandine]\nEnhance=1\n";
  std::ofstream(path("plain.ini")) << "[Velquorandine]\nEnhance=0\n";
  struct Case {
    std::vector<std::string> more;
    bool warned;
  };
  const Case cases[] = {
      {{"--set", "Enhance=1"}, true},
      {{"--profile", "enhance.ini"}, true},
      {{"--set", "Enhance=-3"}, true}, // any non-zero value is on
      {{"--profile", "enhance.ini", "--set", "Enhance=0"}, false},
      {{"--set", "Enhance=1", "--bands", "linear"}, false},
      {{"--profile", "plain.ini"}, false},
      {{}, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"render", "in.wav", "-o", "out.png", "--size", "64x48"};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    const ProgramRun run = preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool warned = run.err.find("Enhance with log bands") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << ::testing::PrintToString(c.more) << ": " << run.err;
    if (warned) {
      EXPECT_NE(run.err.find("--bands linear"), std::string::npos) << run.err;
    }
  }
}

TEST_F(SettingsCommands, InitWritesTheDefaultsAndShowReadsThemBack) {
  const ProgramRun init = preview({"settings", "init", "mine.ini"});
  ASSERT_EQ(init.status, 0) << init.err;
  ASSERT_TRUE(fs::exists(dir / "mine.ini"));
  const ProgramRun show = preview({"settings", "show", "mine.ini"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out, defaultSettingsText());
}

TEST_F(SettingsCommands, ShowPrintsTheValuesAfterTheModulesClamps) {
  int number = 0;
  for (const vq::cases::ProfileCase &c : vq::cases::kProfiles) {
    const std::string name = "profile-" + std::to_string(number++) + ".ini";
    std::ofstream(path(name), std::ios::binary) << c.file;
    const ProgramRun show = preview({"settings", "show", name});
    ASSERT_EQ(show.status, 0) << c.what << ": " << show.err;
    EXPECT_EQ(show.out, shownText(c.saved)) << c.what;
  }
}

// The warnings about a profile, wrapped lines joined, from a program's standard error.
std::vector<std::string> profileWarnings(const std::string &err, const std::string &name) {
  std::vector<std::string> warnings;
  const std::string start = "velquorandine-preview: warning: " + name + ": ";
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("  ") && !warnings.empty()) {
      warnings.back() += line.substr(1);
    } else if (line.starts_with(start)) {
      warnings.push_back(line.substr(start.size()));
    } else {
      warnings.emplace_back(); // a line of another kind ends a warning
    }
  }
  std::erase(warnings, std::string());
  return warnings;
}

// `settings show` and `render --profile` warn about the lines of awkward profiles that loading
// does not take as written, with the same words, and every value a warning says the module uses
// is the value the module then holds.
TEST_F(SettingsCommands, AwkwardProfilesWarnAsTheModuleLoads) {
  writeWav(path("in.wav"), 8000, {tone(8000, 0.2, 440.0, 0.5)});
  int number = 0;
  for (const vq::cases::AwkwardProfile &c : vq::cases::kAwkwardProfiles) {
    SCOPED_TRACE(c.what);
    const std::string name = "awkward-" + std::to_string(number++) + ".ini";
    std::ofstream(path(name), std::ios::binary) << c.file;
    const ProgramRun show = preview({"settings", "show", name});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, shownText(c.saved));

    const std::vector<std::string> warnings = profileWarnings(show.err, name);
    std::vector<int> lines;
    for (const std::string &warning : warnings) {
      int line = 0;
      if (warning.starts_with("line ")) {
        line = std::stoi(warning.substr(5));
      }
      lines.push_back(line);
      // "KEY: ... the module uses VALUE" or "KEY has no '='; the module uses its default, VALUE"
      if (line == 0 || warning.rfind("uses ") == std::string::npos) {
        continue; // about the whole file, or no value
      }
      const std::string value = warning.substr(warning.find_last_of(' ') + 1);
      const std::string about = warning.substr(warning.find(": ") + 2);
      const std::string key = about.substr(0, about.find_first_of(": "));
      EXPECT_NE(show.out.find("\n" + key + "=" + value + "\n"), std::string::npos)
          << "the warning '" << warning << "' names a value the module does not hold:\n"
          << show.out;
    }
    std::vector<int> expected;
    for (const int line : c.warnedLines) {
      if (line >= 0) {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(lines, expected) << show.err;

    const ProgramRun render = preview({"render", "in.wav", "-o", "out.png", "--profile", name});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(profileWarnings(render.err, name), warnings) << render.err;
  }
}

TEST_F(SettingsCommands, InitKeepsAnExistingFileUnlessForced) {
  std::ofstream(path("mine.ini")) << "[Velquorandine]\nEnhance=1\n";
  const ProgramRun refused = preview({"settings", "init", "mine.ini"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir / "mine.ini"), "[Velquorandine]\nEnhance=1\n");

  const ProgramRun forced = preview({"settings", "init", "mine.ini", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(preview({"settings", "show", "mine.ini"}).out, defaultSettingsText());
}

// A profile that the module cannot write: init says so, and the file stays as it was.
TEST_F(SettingsCommands, InitSaysWhenTheProfileCouldNotBeWritten) {
  const std::string text = "[Velquorandine]\nEnhance=1\n";
  const std::string profile = vq::testing::unwritableProfile(dir, text);
  const ProgramRun init = preview({"settings", "init", profile, "--force"});
  EXPECT_EQ(init.status, 1) << init.err;
  EXPECT_NE(init.err.find("could not be written"), std::string::npos) << init.err;
  EXPECT_NE(init.err.find(profile), std::string::npos) << init.err;
  EXPECT_EQ(readFile(profile), text);
}

TEST_F(SettingsCommands, ShowOfAMissingProfileIsAnError) {
  const ProgramRun show = preview({"settings", "show", "none.ini"});
  EXPECT_EQ(show.status, 2);
  EXPECT_NE(show.err.find("none.ini"), std::string::npos) << show.err;
}

// ---- End to end: temporary files, and no other program ---------------------------------------

// The permission bits of a file or folder, not following a symbolic link.
mode_t permissionsOf(const fs::path &path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info.st_mode & 07777;
}

// The program run with a stand-in ffmpeg (a shell script) first on PATH and its own TMPDIR.
class TemporaryFiles : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(fs::create_directory(dir / "bin"));
    ASSERT_TRUE(fs::create_directory(dir / "tmp"));
  }

  void installFfmpeg(const std::string &body) const {
    const fs::path script = dir / "bin" / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // Runs the program through env(1), which sets PATH and TMPDIR and, if asked, starts it with
  // SIGCHLD ignored, as a parent that ignores it leaves it to its children.
  ProgramRun previewThroughEnv(const std::vector<std::string> &arguments,
                               bool childSignalIgnored) const {
    const char *const path = std::getenv("PATH");
    std::vector<std::string> all;
    if (childSignalIgnored) {
      all.push_back("--ignore-signal=CHLD");
    }
    all.push_back("PATH=" + (dir / "bin").string() +
                  (path != nullptr ? ":" + std::string(path) : ""));
    all.push_back("TMPDIR=" + (dir / "tmp").string());
    all.push_back(VQ_PREVIEW_PATH);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runIn(dir, "env", all);
  }
};

TEST_F(TemporaryFiles, VideosStartNoOtherProgramAndLeaveNothingBehind) {
  // A stand-in ffmpeg first on PATH notes that it ran; no video may start it (or anything
  // else), whether SIGCHLD is ignored or not, and the demo's sound needs no file of its own.
  installFfmpeg("touch '" + path("ffmpeg-ran") + "'\ncat > /dev/null\nexit 1\n");
  for (const char *name : {"out.mp4", "out.mkv", "out.webm", "out.mov", "out.nut"}) {
    for (const bool childSignalIgnored : {false, true}) {
      const ProgramRun run = previewThroughEnv(
          {"demo", "-o", name, "--size", "64x48", "--fps", "5", "-q"}, childSignalIgnored);
      EXPECT_EQ(run.status, 0) << name << ": " << run.err;
      EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
      EXPECT_FALSE(fs::exists(dir / "ffmpeg-ran")) << name;
      EXPECT_TRUE(fs::is_empty(dir / "tmp")) << name;
    }
  }
}

TEST_F(TemporaryFiles, SettingsShowLeavesNothingBehind) {
  std::ofstream(path("mine.ini")) << "[Velquorandine]\nEnhance=1\n";
  const ProgramRun show = previewThroughEnv({"settings", "show", "mine.ini"}, false);
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("\nEnhance=1\n"), std::string::npos) << show.out;
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// ---- White box: analysis --------------------------------------------------------------------

// The byte the documented scale gives a level in dB.
uint8_t scaledByte(double levelDb, DbScale scale) {
  const double scaled = 255.0 * (levelDb - scale.floorDb) / (scale.ceilingDb - scale.floorDb);
  return static_cast<uint8_t>(std::clamp(std::round(scaled), 0.0, 255.0));
}

// One analysis block holding a whole number of cycles: a sine centred on FFT bin `bin`.
std::vector<float> binCentredBlock(int32_t bin, double amplitude) {
  std::vector<float> block(static_cast<size_t>(kWindowSize));
  for (size_t n = 0; n < block.size(); ++n) {
    block[n] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n) / kWindowSize));
  }
  return block;
}

TEST(Analysis, BinCentredSineLightsItsBinAndTheTwoNeighboursOnly) {
  // Through a periodic Hann window such a sine reaches its amplitude at its bin and half of it
  // at each neighbour, and exactly nothing elsewhere.
  const DbScale scale{-80.0, 0.0};
  constexpr double kAmplitude = 0.5;
  SpectrumAnalysis analysis(Bands::Linear, scale);
  for (const int32_t bin : {2, 16, 100, 254}) {
    SCOPED_TRACE(::testing::Message() << "bin " << bin);
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
    const std::vector<float> block = binCentredBlock(bin, kAmplitude);
    analysis.record(block, block, record);
    const uint8_t *const bins = record.data() + VQ_FIRST_SPECTRUM_OFFSET;
    for (int32_t k = 0; k < VQ_SPECTRUM_BINS; ++k) {
      const int32_t distance = std::abs(k - bin);
      const uint8_t expected = distance == 0 ? scaledByte(20.0 * std::log10(kAmplitude), scale)
                               : distance == 1
                                   ? scaledByte(20.0 * std::log10(kAmplitude / 2.0), scale)
                                   : uint8_t{0};
      EXPECT_EQ(bins[static_cast<size_t>(k)], expected) << "at bin " << k;
    }
  }
}

TEST(Analysis, LeftFillsTheFirstSpectrumRightTheSecondTheRestIsZero) {
  SpectrumAnalysis analysis(Bands::Linear, DbScale{});
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record;
  record.fill(0xAA);
  const std::vector<float> silence(static_cast<size_t>(kWindowSize), 0.0f);
  analysis.record(binCentredBlock(40, 0.5), silence, record);
  for (size_t i = 0; i < VQ_FIRST_SPECTRUM_OFFSET; ++i) {
    ASSERT_EQ(record[i], 0) << "host byte " << i;
  }
  EXPECT_GT(record[VQ_FIRST_SPECTRUM_OFFSET + 40], 0);
  EXPECT_EQ(record[VQ_FIRST_SPECTRUM_OFFSET + 10], 0);
  for (size_t i = VQ_SECOND_SPECTRUM_OFFSET; i < VQ_ANALYSIS_RECORD_SIZE; ++i) {
    ASSERT_EQ(record[i], 0) << "second spectrum byte " << i - VQ_SECOND_SPECTRUM_OFFSET;
  }
}

TEST(Analysis, LevelByteFollowsTheDecibelScale) {
  const DbScale scale{-60.0, -10.0};
  // the magnitude a centred sine of level `db` dB reaches through the window
  const auto magnitude = [](double db) { return kWindowSize / 4.0 * std::pow(10.0, db / 20.0); };
  struct Case {
    double magnitude;
    uint8_t expected;
  };
  const Case cases[] = {
      {magnitude(-60.0), 0},
      {magnitude(-10.0), 255},
      {magnitude(-30.0), 153},
      {magnitude(-90.0), 0},
      {magnitude(+6.0), 255},
      {magnitude(-50.0), 51},
      {0.0, 0},
      {std::nan(""), 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(levelByte(c.magnitude, scale), c.expected) << "magnitude " << c.magnitude;
  }
}

// ---- White box: which samples a frame shows ----------------------------------------------------

TEST(FrameRule, FrameCountCoversTheAudioExactly) {
  struct Case {
    int64_t samples;
    int32_t rate;
    int32_t fps;
    int64_t frames;
  };
  const Case cases[] = {
      {48000, 48000, 30, 30},
      {48001, 48000, 30, 31},
      {1, 44100, 30, 1},
      {0, 44100, 30, 0},
      {1470, 44100, 30, 1},
      {1471, 44100, 30, 2},
      {44100 * 3600, 44100, 60, 216000},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(framesOf(c.samples, c.rate, FrameRate{c.fps, 1}), c.frames)
        << c.samples << " samples at " << c.rate << " Hz, " << c.fps << " fps";
  }
}

TEST(FramePlan, ShownFramesGetEnoughHistoryForTheirPeaks) {
  struct Case {
    std::vector<int64_t> shown;
    bool keepPixels;
    int64_t first; // the first frame rendered
    size_t count;  // how many are rendered
  };
  const Case cases[] = {
      {{100}, false, 0, 101}, // near the start: from the beginning
      {{1000}, false, 1000 - kPeakHistoryFrames, kPeakHistoryFrames + 1},
      {{1000}, true, 0, 1001}, // kept pixels need the whole history
      {{300, 400}, false, 300 - kPeakHistoryFrames, kPeakHistoryFrames + 101},
      {{300, 900}, false, 300 - kPeakHistoryFrames, 2 * (kPeakHistoryFrames + 1)},
  };
  for (const Case &c : cases) {
    const std::vector<int64_t> frames = renderedFrames(c.shown, 2000, c.keepPixels);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), c.first);
    EXPECT_EQ(frames.size(), c.count);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(std::adjacent_find(frames.begin(), frames.end()), frames.end()) << "a repeat";
    for (const int64_t shown : c.shown) {
      EXPECT_TRUE(std::binary_search(frames.begin(), frames.end(), shown));
      // every shown frame is preceded by its full history, or by everything before it
      const int64_t from = c.keepPixels ? 0 : std::max<int64_t>(0, shown - kPeakHistoryFrames);
      for (int64_t k = from; k < shown; ++k) {
        ASSERT_TRUE(std::binary_search(frames.begin(), frames.end(), k)) << k;
      }
    }
  }
  EXPECT_EQ(renderedFrames({}, 5, false), (std::vector<int64_t>{0, 1, 2, 3, 4}));
}

TEST(FramePlan, SheetSpreadsItsFramesOverTheTrack) {
  EXPECT_EQ(sheetFrames(100, 4), (std::vector<int64_t>{12, 37, 62, 87}));
  EXPECT_EQ(sheetFrames(9, 9), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sheetFrames(720, 1), (std::vector<int64_t>{360}));
}

TEST(ContactSheetLayout, TileTimesAreExactTenths) {
  struct Case {
    int64_t frame;
    FrameRate fps;
    const char *text;
  };
  const Case cases[] = {
      {0, 30, "0:00.0"},
      {225, 30, "0:07.5"},
      {21600, 30, "12:00.0"},
      {111702, 30, "1:02:03.4"},
      // 30000/1001: frame 1798 starts at 59.993 s, which must not round up to a minute
      {1798, FrameRate(30000, 1001), "0:59.9"},
      {1, FrameRate(1, 2), "0:02.0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tileTimeText(c.frame, c.fps), c.text) << c.frame;
  }
}

TEST(ContactSheetLayout, TilesShrinkToTheTileWidthKeepingTheShape) {
  // 12 tiles of a 1280x720 render: 4 columns of 480x270 tiles, each with its label band.
  const SheetLayout layout = SheetLayout::of(12, 1280, 720, sheetTileWidth(0, 1280));
  EXPECT_EQ(layout.columns, 4);
  EXPECT_EQ(layout.rows, 3);
  EXPECT_EQ(layout.tileWidth, 480);
  EXPECT_EQ(layout.tileHeight, 270);
  EXPECT_EQ(layout.width, 4 * 480 + 5 * kSheetGap);
  EXPECT_EQ(layout.height, 3 * (270 + layout.labelHeight) + 4 * kSheetGap);
  EXPECT_EQ(layout.tileTop(4), kSheetGap + 270 + layout.labelHeight + kSheetGap);
  // Frames narrower than the default keep their own size, so tiles are the frames themselves.
  const SheetLayout small = SheetLayout::of(2, 40, 300, sheetTileWidth(0, 40));
  EXPECT_EQ(small.tileWidth, 40);
  EXPECT_EQ(small.tileHeight, 300);
  EXPECT_THROW(sheetTileWidth(1281, 1280), UsageError);
  EXPECT_THROW(sheetTileWidth(-1, 1280), UsageError);
}

// ---- White box: options, pixels, ffmpeg's arguments -------------------------------------------

TEST(Suggestions, NearestNameWithinAFewEdits) {
  EXPECT_EQ(editDistance("rendr", "render"), 1U);
  EXPECT_EQ(editDistance("--szie", "--size"), 1U); // two neighbours swapped
  EXPECT_EQ(editDistance("", "demo"), 4U);
  EXPECT_EQ(editDistance("play", "play"), 0U);
  const std::vector<std::string> commands = {"render", "demo", "play", "settings"};
  struct Case {
    const char *typed;
    std::optional<std::string> near;
  };
  const Case cases[] = {
      {"rendr", "render"},     {"redner", "render"},     {"plya", "play"}, {"dmo", "demo"},
      {"setings", "settings"}, {"render", std::nullopt}, // a known name needs no suggestion
      {"xyzzy", std::nullopt}, {"pl", std::nullopt},     // too far to be a slip
  };
  for (const Case &c : cases) {
    EXPECT_EQ(nearestName(c.typed, commands), c.near) << c.typed;
  }
}

TEST_F(HostTest, MistypedCommandsAndOptionsGetTheNearestName) {
  struct Case {
    std::vector<std::string> arguments;
    const char *said;
  };
  const Case cases[] = {
      {{"rendr", "song.ogg", "-o", "x.mp4"}, "'rendr' is not a command; did you mean 'render'?"},
      {{"render", "x.wav", "--sze", "640x360", "-o", "x.png"},
       "'--sze' is not an option of render; did you mean '--size'?"},
      {{"render", "--fsp", "30", "x.wav", "-o", "x.png"}, "did you mean '--fps'?"},
      {{"settings", "shwo", "x.ini"}, "'shwo' is not a command of settings; did you mean 'show'?"},
      {{"xyzzy"}, "the commands are render, demo, "},
  };
  for (const Case &c : cases) {
    const ProgramRun run = preview(c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

TEST(Options, SizesAndBackgrounds) {
  EXPECT_EQ(parseFrameSize("1280x720").width, 1280);
  EXPECT_EQ(parseFrameSize("1280x720").height, 720);
  for (const char *bad : {"", "x", "1280", "1280x", "x720", "12a0x720", "1280x720x3", "1280X720",
                          " 1280x720", "+5x10"}) {
    EXPECT_THROW(parseFrameSize(bad), UsageError) << "'" << bad << "'";
  }

  struct Case {
    const char *text;
    uint32_t word; // the packed word the buffer is filled with
  };
  const Case cases[] = {
      {"000000", 0xFF000000u}, {"ff0000", 0xFF0000FFu}, {"#00FF00", 0xFF00FF00u},
      {"0000ff", 0xFFFF0000u}, {"102030", 0xFF302010u}, {"transparent", 0x00000000u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(backgroundWord(parseBackground(c.text)), c.word) << c.text;
  }
  for (const char *bad : {"", "fff", "12345g", "1234567", "Transparent", "#"}) {
    EXPECT_THROW(parseBackground(bad), UsageError) << "'" << bad << "'";
  }
}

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

// ---- White box: scratch folders -------------------------------------------------------------

// Sets an environment variable for one scope; afterwards it is as it was.
class ScopedVariable {
public:
  ScopedVariable(const char *name, const std::string &value) : name_(name) {
    const char *const old = std::getenv(name);
    had_ = old != nullptr;
    old_ = had_ ? old : "";
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
  const char *name_;
  bool had_ = false;
  std::string old_;
};

// ---- End to end: the options that render, demo and play share --------------------------------

// One option value, given to each command that takes it.
struct SharedOptionCase {
  std::vector<std::string> arguments;
  bool good;
  std::string mention; // for a bad value: what the message must say
};

void PrintTo(const SharedOptionCase &c, std::ostream *out) {
  for (const std::string &argument : c.arguments) {
    *out << argument << " ";
  }
}

class SharedOptions : public HostTest, public ::testing::WithParamInterface<SharedOptionCase> {};

const SharedOptionCase kSharedOptionCases[] = {
    {{"--fps", "29.97"}, true, ""},
    {{"--fps", "30000/1001"}, true, ""},
    {{"--fps", "12.5"}, true, ""},
    {{"--fps", "240"}, true, ""},
    {{"--fps", "0"}, false, "--fps: '0' is not a positive rate"},
    {{"--fps", "241"}, false, "--fps: '241' is more than 240 frames per second"},
    {{"--fps", "29,97"}, false, "--fps: '29,97'"},
    {{"--size", "64x48"}, true, ""},
    {{"--size", "1x1"}, true, ""},
    {{"--size", "0x48"}, false, "--size: width and height must be 1 to 8192, got 0x48"},
    {{"--size", "8193x48"}, false, "--size: width and height must be 1 to 8192, got 8193x48"},
    {{"--size", "64 x 48"}, false, "--size: '64 x 48' is not WIDTHxHEIGHT"},
    {{"--offset", "-10000"}, true, ""},
    {{"--offset", "250.5"}, true, ""},
    {{"--offset", "10001"}, false, "--offset: must be -10000 to 10000 ms, got 10001"},
    {{"--offset", "-600000"}, false, "--offset: must be -10000 to 10000 ms, got -600000"},
    {{"--offset", "soon"}, false, "--offset: 'soon' is not a number"},
    {{"--offset", "inf"}, false, "--offset: 'inf' is not a number"},
    {{"--bands", "linear"}, true, ""},
    {{"--bands", "loud"}, false, "--bands: 'loud' is neither log nor linear"},
    {{"--db-floor", "-90", "--db-ceiling", "-30"}, true, ""},
    {{"--db-ceiling", "-15"}, true, ""},
    {{"--db-floor", "-201"}, false, "--db-floor: must be -200 to 40 dB, got -201"},
    {{"--db-ceiling", "41"}, false, "--db-ceiling: must be -200 to 40 dB, got 41"},
    {{"--db-floor", "-10", "--db-ceiling", "-20"},
     false,
     "--db-floor/--db-ceiling: the floor -10 dB is not below the ceiling -20 dB"},
    {{"--module", "nomodule.so"}, false, "--module: the module 'nomodule.so' does not exist"},
    {{"--module", "folder"}, false, "--module: the module 'folder' is a folder, not a file"},
};

// A value the options take passes every command's checks: render and demo run to the end, play
// gets as far as its window (there is no display for it here). A value they refuse gets the same
// status and the very same message from every command, before any input is read.
TEST_P(SharedOptions, RenderDemoAndPlayTakeTheSameValuesWithTheSameMessages) {
  const SharedOptionCase &c = GetParam();
  writeWav(path("ok.wav"), 8000, {tone(8000, 0.2, 440.0, 0.5)});
  fs::create_directory(dir / "folder");
  const ScopedVariable noDisplay("SDL_VIDEODRIVER", "nosuchdriver");
  const ScopedVariable silent("SDL_AUDIODRIVER", "dummy");
  const std::vector<std::vector<std::string>> commands = {
      {"render", "ok.wav", "--null", "-q"}, {"demo", "--null", "-q"}, {"play", "ok.wav"}};
  const bool sizeGiven =
      std::find(c.arguments.begin(), c.arguments.end(), "--size") != c.arguments.end();
  std::vector<ProgramRun> runs;
  for (const std::vector<std::string> &command : commands) {
    std::vector<std::string> arguments = command;
    if (!sizeGiven) {
      arguments.insert(arguments.end(), {"--size", "64x48"});
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    runs.push_back(preview(arguments));
  }
  const ProgramRun &render = runs[0];
  const ProgramRun &demo = runs[1];
  const ProgramRun &play = runs[2];
  if (c.good) {
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(play.status, 1) << play.err;
    EXPECT_NE(play.err.find("cannot open a window"), std::string::npos) << play.err;
    return;
  }
  EXPECT_EQ(render.status, 2) << render.err;
  EXPECT_NE(render.err.find(c.mention), std::string::npos) << render.err;
  EXPECT_EQ(demo.status, render.status);
  EXPECT_EQ(demo.err, render.err);
  EXPECT_EQ(play.status, render.status);
  EXPECT_EQ(play.err, render.err);
}

INSTANTIATE_TEST_SUITE_P(Values, SharedOptions, ::testing::ValuesIn(kSharedOptionCases));

// The help of each command gives the same limits for the options they share.
TEST_F(SharedOptions, HaveTheSameHelpInEveryCommand) {
  // Wide enough that every option's help stays on its own line.
  setenv("COLUMNS", "1000", 1);
  std::vector<std::string> helps;
  for (const char *command : {"render", "demo", "play"}) {
    const ProgramRun run = preview({command, "--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    helps.push_back(run.out);
  }
  // The line of each option, from its name to the end of its help.
  const auto lineOf = [](const std::string &help, const std::string &option) {
    const size_t at = help.find("  " + option + " ");
    return at == std::string::npos ? std::string() : help.substr(at, help.find('\n', at) - at);
  };
  for (const char *option : {"--offset", "--bands", "--db-floor", "--db-ceiling", "--module"}) {
    SCOPED_TRACE(option);
    const std::string line = lineOf(helps[0], option);
    EXPECT_FALSE(line.empty()) << helps[0];
    EXPECT_EQ(lineOf(helps[1], option), line);
    EXPECT_EQ(lineOf(helps[2], option), line);
  }
  EXPECT_NE(lineOf(helps[0], "--offset").find("-10000 to 10000 ms"), std::string::npos);
  EXPECT_NE(lineOf(helps[2], "--fps").find("30000/1001"), std::string::npos);
}

TEST(Scratch, FolderIsFreshPrivateAndGoesWithItsFiles) {
  std::string kept;
  {
    const ScratchFolder scratch("vq-scratch-test");
    const ScratchFolder other("vq-scratch-test");
    kept = scratch.path();
    const fs::path folder = scratch.path();
    EXPECT_TRUE(fs::equivalent(folder.parent_path(), fs::temp_directory_path()));
    EXPECT_TRUE(folder.filename().string().starts_with("vq-scratch-test-")) << folder;
    EXPECT_NE(scratch.path(), other.path());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(permissionsOf(folder), 0700);

    const std::string file = scratch.createFile("sound.wav");
    EXPECT_EQ(fs::path(file), folder / "sound.wav");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(permissionsOf(file), 0600);
    EXPECT_EQ(fs::file_size(file), 0U);
    // file() only names one
    EXPECT_EQ(fs::path(scratch.file("saved.ini")), folder / "saved.ini");
    EXPECT_FALSE(fs::exists(scratch.file("saved.ini")));
    std::ofstream(scratch.file("saved.ini")) << "[Velquorandine]\n";
  }
  EXPECT_FALSE(kept.empty());
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Scratch, FolderGoesWhenAnErrorLeavesItsScope) {
  std::string kept;
  const auto failInside = [&] {
    const ScratchFolder scratch("vq-scratch-test");
    kept = scratch.path();
    fs::create_directory(scratch.file("deeper"));
    std::ofstream(scratch.file("deeper/file")) << "x";
    throw HostError("stopped half-way");
  };
  EXPECT_THROW(failInside(), HostError);
  EXPECT_FALSE(kept.empty());
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Scratch, CreateFileNeitherFollowsALinkNorReusesAName) {
  const ScratchFolder outside("vq-scratch-test");
  const std::string target = outside.createFile("target");
  std::ofstream(target) << "keep";

  const ScratchFolder scratch("vq-scratch-test");
  fs::create_symlink(target, scratch.file("link.wav"));
  EXPECT_THROW(scratch.createFile("link.wav"), HostError);
  EXPECT_EQ(readFile(target), "keep");

  scratch.createFile("sound.wav");
  EXPECT_THROW(scratch.createFile("sound.wav"), HostError);
}

TEST(Scratch, FolderIsMadeUnderTmpdir) {
  std::string base = (fs::temp_directory_path() / "vq-scratch-base-XXXXXX").string();
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  {
    const ScopedVariable tmpdir("TMPDIR", base);
    const ScratchFolder scratch("vq-scratch-test");
    EXPECT_EQ(fs::path(scratch.path()).parent_path(), fs::path(base));

    const ScopedVariable missing("TMPDIR", base + "/no-such-folder");
    try {
      const ScratchFolder nowhere("vq-scratch-test");
      ADD_FAILURE() << "made " << nowhere.path();
    } catch (const HostError &error) {
      EXPECT_NE(std::string(error.what()).find("TMPDIR"), std::string::npos) << error.what();
    }
  }
  std::error_code error;
  fs::remove_all(base, error);
}

} // namespace
