// The live window's parts that need no display: frame pacing, screenshot names and the
// watched, key-switched profile (through the built module).
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/analysis/live_spectrum.h"
#include "host/input/audio_decoder.h"
#include "host/input/clip_source.h"
#include "host/live/audio_player.h"
#include "host/live/captured_sound.h"
#include "host/live/frame_pacer.h"
#include "host/live/live_keys.h"
#include "host/live/live_profile.h"
#include "host/live/live_sound.h"
#include "host/live/shot_file.h"
#include "playerkit/host_error.h"
#include "playerkit/module_loader.h"
#include "playerkit/scratch_folder.h"
#include "tests/support/files.h"
#include "tests/support/host.h"
#include "tests/support/sounds.h"

namespace {

namespace fs = std::filesystem;
using namespace vq::host;

using vq::testing::readFile;
using vq::testing::writeFile;

// ---- Frame pacing ---------------------------------------------------------------------------

// One frame: started, drawn and (unless dropped) shown at these times, in seconds.
struct PacedFrame {
  double start;
  double drawn;
  double shownAt;
  bool show;   // expected: shown, not dropped
  double wait; // expected: the wait before the next frame (when shown)
};

struct PacingCase {
  const char *name;
  Pacing pacing;
  std::vector<PacedFrame> frames;
  int64_t shown;
  int64_t dropped;
  int64_t skipped;
};

TEST(FramePacer, ShowsDropsAndCountsSkippedSlots) {
  constexpr double kPeriod = 0.1;
  const std::vector<PacingCase> cases = {
      {"on time: each frame waits for its slot's end",
       Pacing::Fixed,
       {{0.0, 0.01, 0.02, true, 0.08},
        {0.1, 0.11, 0.12, true, 0.08},
        {0.2, 0.21, 0.22, true, 0.08}},
       3,
       0,
       0},
      {"a timer that wakes early still counts for its slot",
       Pacing::Fixed,
       {{0.0, 0.01, 0.01, true, 0.09}, {0.099, 0.1, 0.1, true, 0.1}},
       2,
       0,
       0},
      {"slow but within its own or the next slot: shown, the slot it overran is skipped",
       Pacing::Fixed,
       {{0.0, 0.01, 0.01, true, 0.09},
        {0.1, 0.24, 0.24, true, 0.06},
        {0.3, 0.31, 0.31, true, 0.09}},
       3,
       0,
       1},
      {"more than a slot late: dropped, the next frame drawn at once from fresh sound",
       Pacing::Fixed,
       {{0.0, 0.01, 0.01, true, 0.09},
        {0.1, 0.45, 0.0, false, 0.0},
        {0.45, 0.46, 0.46, true, 0.04}},
       2,
       1,
       3},
      {"never two drops in a row: a machine too slow for any frame shows every other",
       Pacing::Fixed,
       {{0.0, 0.35, 0.0, false, 0.0}, {0.35, 0.7, 0.7, true, 0.1}, {0.8, 1.15, 0.0, false, 0.0}},
       1,
       2,
       0},
      {"vsync that waits: no extra wait",
       Pacing::Vsync,
       {{0.0, 0.01, 0.1, true, 0.0}, {0.1, 0.11, 0.2, true, 0.0}, {0.2, 0.21, 0.3, true, 0.0}},
       3,
       0,
       0},
      {"vsync, a missed refresh: one slot skipped",
       Pacing::Vsync,
       {{0.0, 0.01, 0.1, true, 0.0}, {0.1, 0.11, 0.2, true, 0.0}, {0.2, 0.35, 0.4, true, 0.0}},
       3,
       0,
       1},
  };
  for (const PacingCase &c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(kPeriod, c.pacing);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const PacedFrame &frame = c.frames[i];
      pacer.startFrame(frame.start);
      ASSERT_EQ(pacer.shouldShow(frame.drawn), frame.show);
      if (frame.show) {
        EXPECT_NEAR(pacer.shown(frame.shownAt), frame.wait, 1e-9);
      }
    }
    EXPECT_EQ(pacer.framesShown(), c.shown);
    EXPECT_EQ(pacer.framesDropped(), c.dropped);
    EXPECT_EQ(pacer.slotsSkipped(), c.skipped);
  }
}

TEST(FramePacer, GoesOverToTheDisplayRateWhenVsyncDoesNotWait) {
  constexpr double kPeriod = 0.1;
  constexpr double kPresent = 0.001; // a present that returns at once
  FramePacer pacer(kPeriod, Pacing::Vsync);
  double now = 0.0;
  for (int64_t k = 1; k <= kVsyncProbeFrames; ++k) {
    pacer.startFrame(now);
    ASSERT_TRUE(pacer.shouldShow(now));
    now += kPresent;
    const double wait = pacer.shown(now);
    if (k < kVsyncProbeFrames) {
      EXPECT_EQ(wait, 0.0) << "frame " << k;
      EXPECT_EQ(pacer.pacing(), Pacing::Vsync);
    } else {
      // Slots count from the first present, and each probe frame took one of its own: the next
      // frame starts at slot k's start.
      EXPECT_NEAR(wait, kPresent + static_cast<double>(k) * kPeriod - now, 1e-9);
      EXPECT_EQ(pacer.pacing(), Pacing::Fixed);
    }
  }
}

// ---- Analysis at the heard position ---------------------------------------------------------

// A steady tone, seen from positions in any order (ahead, back, far ahead, standing still):
// every record has its tallest bar where the tone is, and going back gives what a fresh start
// there gives.
// One table drives the keys and their help: every action has a key that finds its row, and
// every help (title, overlay, play --help) tells every row, naming the keys that really act.
TEST(LiveKeys, EveryKeyActsOnceAndEveryHelpTellsIt) {
  const auto keys = liveKeys();
  std::set<LiveAction> actions;
  std::set<int32_t> codes;
  const std::string title = liveKeysTitle();
  const std::vector<std::string> overlay = liveKeysOverlay();
  const std::string help = liveKeysHelp();
  ASSERT_FALSE(keys.empty());
  ASSERT_NE(*keys[0].title, '\0');
  ASSERT_NE(*keys[0].helpKeys, '\0');
  std::string helpKeys; // of this row, or of the row before that tells it
  for (const LiveKey &key : keys) {
    SCOPED_TRACE(SDL_GetKeyName(key.code));
    EXPECT_TRUE(actions.insert(key.action).second) << "an action bound twice";
    for (const int32_t code : {key.code, key.otherCode}) {
      if (code == 0) {
        continue;
      }
      EXPECT_TRUE(codes.insert(code).second) << "a key bound twice";
      EXPECT_EQ(liveKeyFor(code), &key);
    }
    // The title and the overlay tell the same rows.
    EXPECT_EQ(*key.title == '\0', *key.overlay == '\0');
    if (*key.title != '\0') {
      EXPECT_NE(title.find(key.title), std::string::npos) << title;
      EXPECT_NE(std::find(overlay.begin(), overlay.end(), key.overlay), overlay.end());
      // Only what the overlay's font draws.
      for (const char c : std::string(key.overlay)) {
        EXPECT_NE(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 /-:.,()<>=").find(c),
                  std::string::npos)
            << "'" << c << "' in " << key.overlay;
      }
    }
    if (*key.helpKeys != '\0') {
      helpKeys = key.helpKeys;
      EXPECT_NE(help.find("  " + helpKeys + " "), std::string::npos) << help;
      EXPECT_NE(*key.helpText, '\0');
    }
    // play --help names the very keys that act, as SDL names them.
    std::string lowerKeys = helpKeys;
    std::transform(lowerKeys.begin(), lowerKeys.end(), lowerKeys.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const int32_t code : {key.code, key.otherCode}) {
      if (code == 0) {
        continue;
      }
      std::string name = SDL_GetKeyName(code);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      EXPECT_NE(lowerKeys.find(name), std::string::npos) << name << " not in '" << helpKeys << "'";
    }
  }
  EXPECT_EQ(actions.size(), static_cast<size_t>(LiveAction::Quit) + 1) << "an action without a key";
  EXPECT_EQ(liveKeyFor(SDLK_z), nullptr);
  EXPECT_EQ(liveKeyFor(0), nullptr);
}

TEST(LiveSpectrum, FindsTheToneFromAnyPositionInAnyOrder) {
  constexpr int32_t kRate = 44100;
  constexpr double kToneHz = 3000.0;
  AudioClip clip;
  clip.sampleRate = kRate;
  clip.left.resize(12 * kRate);
  for (size_t i = 0; i < clip.left.size(); ++i) {
    clip.left[i] = static_cast<float>(
        0.25 * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate));
  }
  clip.right = clip.left;
  SampleRing ring(kRate, clip.left.size());
  ring.append(clip.left, clip.right);
  ring.markEnd();
  // Linear: FFT bin 3000 * 512 / 44100 = 34.8; log: 256 ln(3000 / 20) / ln(1000) = 185.7.
  struct Case {
    Bands bands;
    int lowest;
    int highest;
  };
  for (const Case c : {Case{Bands::Linear, 34, 35}, Case{Bands::Log, 185, 186}}) {
    SCOPED_TRACE(c.bands == Bands::Log ? "log" : "linear");
    LiveSpectrum spectrum(ring, DbScale{}, c.bands);
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> atTwo{};
    for (const double seconds : {5.0, 6.0, 2.0, 9.0, 9.0, 9.5}) {
      SCOPED_TRACE(seconds);
      spectrum.recordAt(std::llround(seconds * kRate), record);
      const auto first = record.begin() + VQ_FIRST_SPECTRUM_OFFSET;
      const auto tallest = std::max_element(first, first + VQ_SPECTRUM_BINS);
      EXPECT_GE(tallest - first, c.lowest);
      EXPECT_LE(tallest - first, c.highest);
      EXPECT_GT(*tallest, 200);
      if (seconds == 2.0) {
        atTwo = record;
      }
    }
    LiveSpectrum fresh(ring, DbScale{}, c.bands);
    fresh.recordAt(2 * kRate, record);
    for (size_t i = 0; i < record.size(); ++i) {
      EXPECT_NEAR(record[i], atTwo[i], 1) << "byte " << i;
    }
  }
}

// The live window and `render` analyse alike: at a position on the start of a frame of a 240 fps
// render (whose frames hold one block each), the live window gives that frame's record, byte
// for byte, whichever way the window moves; also at a rate that both bring to 44.1 kHz, each
// from where it starts reading. At the analysis rate, the record of the one block around that
// position, asked of the spectrum directly, is the same again.
TEST(LiveSpectrum, GivesRenderRecordsForTheSameSamples) {
  using Record = std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE>;
  const DbScale scale{-70.0, -10.0};
  // Every twelfth frame at 240 fps, every fiftieth of the live grid: a twentieth of a second.
  constexpr int64_t kFramesPerStep = 12;
  constexpr int64_t kSteps = 70;
  // Forward, back, a step, far ahead, to the start.
  const int64_t order[] = {20, 5, 40, 41, 60, 0, 61, 3, 69};
  for (const int32_t rate : {44100, 48000}) {
    for (const Bands bands : {Bands::Linear, Bands::Log}) {
      SCOPED_TRACE(::testing::Message()
                   << rate << " Hz, " << (bands == Bands::Log ? "log" : "linear"));
      const AudioClip clip = vq::host::testing::music(rate, 3.6);
      ClipSource source(clip);
      FrameAnalyser render(source, AnalysisSettings{FrameRate{240, 1}, 0.0, bands, scale});
      std::vector<Record> rendered(kSteps);
      for (int64_t step = 0; step < kSteps; ++step) {
        render.record(step * kFramesPerStep, rendered[static_cast<size_t>(step)]);
      }
      SampleRing ring(rate, clip.left.size());
      ring.append(clip.left, clip.right);
      ring.markEnd();
      LiveSpectrum live(ring, scale, bands);
      for (const int64_t step : order) {
        SCOPED_TRACE(::testing::Message() << "at " << step << " / 20 s");
        Record record{};
        live.recordAt(step * rate / 20, record);
        const Record &expected = rendered[static_cast<size_t>(step)];
        for (size_t i = 0; i < record.size(); ++i) {
          ASSERT_EQ(record[i], expected[i]) << "byte " << i;
        }
        if (rate == kAnalysisRate) {
          SpectrumAnalysis spectrum(bands, scale);
          const auto size = static_cast<int64_t>(spectrum.blockSize());
          std::vector<float> left(static_cast<size_t>(size));
          std::vector<float> right(static_cast<size_t>(size));
          ring.copy(frameStart(step * kFramesPerStep, FrameRate{240, 1}) - size / 2, left, right);
          Record direct{};
          spectrum.record(left, right, direct);
          for (size_t i = 0; i < direct.size(); ++i) {
            ASSERT_EQ(direct[i], expected[i]) << "byte " << i << " of the block's record";
          }
        }
        EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 150);
      }
    }
  }
}

// ---- Sound out --------------------------------------------------------------------------

// The player on SDL's dummy driver: where it stands after pause, seek and play, without
// depending on how fast time goes.
TEST(AudioPlayer, SeeksAndPausesWhereAsked) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  constexpr int32_t kRate = kStreamRate; // what the stream gives, whatever the clip's rate
  AudioClip clip;
  clip.sampleRate = 8000;
  clip.left.assign(10 * 8000, 0.25f);
  clip.right = clip.left;
  const std::unique_ptr<SoundStream> stream = streamClip(clip);
  AudioPlayer player(*stream);
  EXPECT_TRUE(player.silent()) << player.description();
  EXPECT_NE(player.description().find("keeps time"), std::string::npos);

  EXPECT_TRUE(player.paused());
  EXPECT_EQ(player.heardPosition(), 0);
  struct Seek {
    int64_t to;
    int64_t heard;
  };
  for (const Seek seek : {Seek{3 * kRate, 3 * kRate}, Seek{-5, 0}, Seek{11 * kRate, 10 * kRate},
                          Seek{kRate / 2, kRate / 2}}) {
    player.seek(seek.to);
    EXPECT_EQ(player.heardPosition(), seek.heard) << "seek to " << seek.to;
  }
  EXPECT_FALSE(player.ended());

  // Playing goes on from where it stood, never back, never past the end; pausing holds.
  player.play();
  const int64_t playing = player.heardPosition();
  EXPECT_GE(playing, kRate / 2);
  player.pause();
  const int64_t held = player.heardPosition();
  EXPECT_GE(held, playing);
  EXPECT_LE(held, 10 * kRate);
  EXPECT_EQ(player.heardPosition(), held);
  player.play();
  EXPECT_GE(player.heardPosition(), held);

  player.seek(10 * kRate);
  EXPECT_TRUE(player.ended());
  EXPECT_EQ(player.heardPosition(), 10 * kRate);
}

// ---- Sound streamed from a file ----------------------------------------------------------

// The whole of `path` as the decoder reads it from the start.
AudioClip decodedWhole(const std::string &path) {
  AudioDecoder decoder(path);
  AudioClip clip;
  clip.sampleRate = decoder.sampleRate();
  std::vector<float> left;
  std::vector<float> right;
  while (decoder.read(left, right)) {
    clip.left.insert(clip.left.end(), left.begin(), left.end());
    clip.right.insert(clip.right.end(), right.begin(), right.end());
  }
  return clip;
}

// Seeking in each container: what the stream holds from the sample asked for on is what a read
// from the start gives there (to the sample in WAV and FLAC; Vorbis, decoded from another page,
// within its rounding), in any order of seeks, and the end is where the file ends.
TEST(SoundStream, SeeksToTheSampleAskedInEveryFormat) {
  const ScratchFolder folder("live-seek");
  constexpr int32_t kRate = kStreamRate; // streamed untouched, so samples compare one to one
  constexpr size_t kSeconds = 20;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  vq::host::testing::Channel left(kSeconds * kRate);
  vq::host::testing::Channel right(left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = noise(random);
    right[i] = 0.5f * left[i] + noise(random) * 0.5f;
  }
  const std::string wav = folder.file("noise.wav");
  vq::host::testing::writeWav(wav, kRate, {left, right});
  struct Case {
    const char *extension;
    const char *codec; // for ffmpeg; none: the WAV itself
    double tolerance;  // the largest difference allowed from the read from the start
  };
  const Case cases[] = {{"wav", nullptr, 0.0}, {"flac", "flac", 0.0}, {"ogg", "libvorbis", 0.02}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    std::string path = wav;
    if (c.codec != nullptr) {
      path = folder.file(std::string("noise.") + c.extension);
      const std::string command = "ffmpeg -hide_banner -loglevel error -y -i '" + wav + "' -c:a " +
                                  c.codec + " '" + path + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const AudioClip whole = decodedWhole(path);
    ASSERT_EQ(whole.sampleRate, kRate);
    const std::unique_ptr<SoundStream> stream = streamFile(path);
    constexpr size_t kCompared = 4096;
    std::vector<float> gotLeft(kCompared);
    std::vector<float> gotRight(kCompared);
    for (const double seconds : {3.217, 11.5, 0.0, 2.0, 17.25}) {
      SCOPED_TRACE(seconds);
      const auto at = static_cast<int64_t>(std::llround(seconds * kRate));
      stream->seek(at);
      stream->consumedTo(at);
      // The reading thread fills the ring behind the seek's first samples.
      for (int tries = 0; tries < 500 && stream->ring().end() < at + int64_t{kCompared}; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_LE(stream->ring().start(), at);
      ASSERT_GE(stream->ring().end(), at + int64_t{kCompared});
      stream->ring().copy(at, gotLeft, gotRight);
      double largest = 0.0;
      for (size_t i = 0; i < kCompared; ++i) {
        const auto k = static_cast<size_t>(at) + i;
        largest = std::max({largest, std::fabs(static_cast<double>(gotLeft[i] - whole.left[k])),
                            std::fabs(static_cast<double>(gotRight[i] - whole.right[k]))});
      }
      EXPECT_LE(largest, c.tolerance);
    }
    // Read on to the end: the length is then the file's.
    stream->seek(whole.sampleCount() - kRate);
    for (int tries = 0; tries < 500 && !stream->ring().finalEnd().has_value(); ++tries) {
      stream->consumedTo(stream->ring().end());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stream->length(), std::optional<int64_t>(whole.sampleCount()));
    EXPECT_TRUE(stream->takeError().empty());
  }
}

// A rate far from the device's: streamed at kStreamRate all the same (so the device's buffer
// is a few hundredths of a second, which closing it waits for), the length scaled.
TEST(SoundStream, BringsAnyRateToTheStreamRate) {
  const ScratchFolder folder("live-rate");
  for (const int32_t rate : {1, 8000, 96000}) {
    SCOPED_TRACE(rate);
    const std::string path = folder.file("rate" + std::to_string(rate) + ".wav");
    vq::host::testing::writeWav(path, rate,
                                {vq::host::testing::Channel(static_cast<size_t>(rate) * 30, 0.1f)});
    const std::unique_ptr<SoundStream> stream = streamFile(path);
    EXPECT_EQ(stream->ring().sampleRate(), kStreamRate);
    ASSERT_TRUE(stream->length().has_value());
    EXPECT_NEAR(static_cast<double>(*stream->length()), 30.0 * kStreamRate, 0.01 * kStreamRate);
  }
}

// ---- Capture devices ----------------------------------------------------------------------

TEST(CaptureDevice, TheDefaultIsTheMonitorOfTheDefaultOutput) {
  struct Case {
    std::vector<std::string> devices;
    std::string defaultOutput;
    std::string chosen;
  };
  const Case cases[] = {
      {{"Built-in Audio Analog Stereo", "Monitor of HDMI", "Monitor of Built-in Audio"},
       "Built-in Audio",
       "Monitor of Built-in Audio"},
      {{"Webcam Microphone", "Monitor of HDMI"}, "Built-in Audio", "Monitor of HDMI"},
      {{"Monitor of HDMI", "Monitor of Null Output"}, "", "Monitor of HDMI"},
      {{"Webcam Microphone", "Line In"}, "Built-in Audio", ""}, // no monitor: SDL's default
      {{}, "Built-in Audio", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(defaultCaptureDevice(c.devices, c.defaultOutput), c.chosen)
        << "default output '" << c.defaultOutput << "'";
  }
}

// ---- Screenshot names ---------------------------------------------------------------------

TEST(ShotFile, TakesTheFirstFreeNameAndNeverWritesOverAnything) {
  const ScratchFolder folder("live-test");
  const std::string taken = folder.file("song_at_12.3s.png");
  writeFile(taken, "mine");
  // A dangling link at the next name: not followed, not replaced.
  const std::string link = folder.file("song_at_12.3s_2.png");
  ASSERT_EQ(::symlink(folder.file("elsewhere").c_str(), link.c_str()), 0);

  EXPECT_EQ(claimShotFile(folder.path(), "song", 12.34), folder.file("song_at_12.3s_3.png"));
  EXPECT_EQ(claimShotFile(folder.path(), "song", 12.34), folder.file("song_at_12.3s_4.png"));
  EXPECT_EQ(claimShotFile(folder.path(), "song", 0.0), folder.file("song_at_0.0s.png"));
  EXPECT_EQ(readFile(taken), "mine");
  EXPECT_FALSE(fs::exists(folder.file("elsewhere")));
  EXPECT_THROW(claimShotFile(folder.file("missing"), "song", 1.0), HostError);
}

// ---- The watched profile -----------------------------------------------------------------

class LiveProfileTest : public ::testing::Test {
protected:
  LiveProfileTest() : module_(LoadedModule::open(VQ_MODULE_PATH)), folder_("live-test") {}

  // The value of `key` that the module holds now, from its own saveSettings.
  std::string held(const std::string &key) {
    const std::string saved = folder_.file("held.ini");
    fs::remove(saved);
    module_.saveSettings(saved);
    return valueIn(readFile(saved), key);
  }

  static std::string valueIn(const std::string &text, const std::string &key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back(); // the store writes Windows line ends
      }
      if (line.rfind(key + "=", 0) == 0) {
        return line.substr(key.size() + 1);
      }
    }
    return "(none)";
  }

  LoadedModule module_;
  ScratchFolder folder_;
};

TEST_F(LiveProfileTest, AMissingFileIsMadeWithTheModuleSettings) {
  const std::string path = folder_.file("new.ini");
  const LiveProfile profile(module_, path);
  EXPECT_TRUE(profile.wasCreated());
  EXPECT_FALSE(profile.isPrivate());
  EXPECT_EQ(valueIn(readFile(path), "MaxHue"), "5.000000");
  EXPECT_EQ(valueIn(readFile(path), "Inverted"), "1");
}

TEST_F(LiveProfileTest, WithoutAPathAPrivateProfileComesAndGoes) {
  std::string path;
  {
    const LiveProfile profile(module_, "");
    path = profile.path();
    EXPECT_TRUE(profile.isPrivate());
    EXPECT_FALSE(profile.wasCreated());
    EXPECT_EQ(valueIn(readFile(path), "Saturation"), "1.000000");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(LiveProfileTest, BadPathsAreUsageErrors) {
  EXPECT_THROW(LiveProfile(module_, folder_.file("no/such/folder.ini")), UsageError);
  fs::create_directory(folder_.file("a-folder"));
  EXPECT_THROW(LiveProfile(module_, folder_.file("a-folder")), UsageError);
}

TEST_F(LiveProfileTest, ToggleWritesTheFileAndTheModuleHoldsIt) {
  const std::string path = folder_.file("mine.ini");
  writeFile(path, "; my settings\n[Other]\nx=1\n[Velquorandine]\nMinHue=2\nEnhance=7\n");
  LiveProfile profile(module_, path);
  EXPECT_EQ(held("Enhance"), "7");

  struct Step {
    const char *key;
    int32_t value; // after the toggle
  };
  // 7 counts as on, so the first toggle turns Enhance off.
  for (const Step step : {Step{"Enhance", 0}, Step{"Enhance", 1}, Step{"ColouredHighs", 1},
                          Step{"Inverted", 0}, Step{"Inverted", 1}}) {
    SCOPED_TRACE(step.key);
    EXPECT_EQ(profile.toggle(step.key), step.value);
    const std::string text = readFile(path);
    EXPECT_EQ(valueIn(text, step.key), std::to_string(step.value));
    EXPECT_EQ(held(step.key), std::to_string(step.value));
    // The rest of the file stays, the other settings too.
    EXPECT_NE(text.find("; my settings"), std::string::npos);
    EXPECT_EQ(valueIn(text.substr(text.find("[Other]")), "x"), "1");
    EXPECT_EQ(valueIn(text, "MinHue"), "2.000000");
    // The file changed, but by our own hand: no reload.
    EXPECT_FALSE(profile.reloadIfChanged());
  }

  // A profile that is gone is not made again by a key: an error, the settings as they were.
  fs::remove(path);
  EXPECT_THROW(profile.toggle("Enhance"), HostError);
  EXPECT_EQ(held("Enhance"), "1");
  EXPECT_FALSE(fs::exists(path));
}

// A profile that the module cannot write: a key says so, the file stays, and the module holds
// what the file holds, so the window still shows the file.
TEST_F(LiveProfileTest, ToggleSaysWhenTheProfileCouldNotBeWritten) {
  const std::string text = "[Velquorandine]\nEnhance=1\n";
  const std::string path = vq::testing::unwritableProfile(folder_.path(), text);
  LiveProfile profile(module_, path);
  try {
    profile.toggle("Enhance");
    ADD_FAILURE() << "the toggle reported no failure";
  } catch (const HostError &error) {
    EXPECT_NE(std::string(error.what()).find("could not be written"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(readFile(path), text);
  EXPECT_EQ(held("Enhance"), "1");
}

TEST_F(LiveProfileTest, ReloadsWhenTheFileChangesOnDisk) {
  const std::string path = folder_.file("watched.ini");
  writeFile(path, "[Velquorandine]\nEnhance=0\n");
  LiveProfile profile(module_, path);
  EXPECT_FALSE(profile.reloadIfChanged());

  // Rewritten in place (a new size), then replaced by a new file (a new inode).
  writeFile(path, "[Velquorandine]\nEnhance=1\nMaxHue=3\n");
  EXPECT_TRUE(profile.reloadIfChanged());
  EXPECT_EQ(held("Enhance"), "1");
  EXPECT_EQ(held("MaxHue"), "3.000000");
  EXPECT_FALSE(profile.reloadIfChanged());

  const std::string replacement = folder_.file("replacement.ini");
  writeFile(replacement, "[Velquorandine]\nEnhance=0\n");
  fs::rename(replacement, path);
  EXPECT_TRUE(profile.reloadIfChanged());
  EXPECT_EQ(held("Enhance"), "0");

  // Gone (an editor between removing and writing): the settings stay until it is back.
  module_.loadSettings(path);
  fs::remove(path);
  EXPECT_FALSE(profile.reloadIfChanged());
  EXPECT_EQ(held("MaxHue"), "5.000000");
  writeFile(path, "[Velquorandine]\nMaxHue=4\n");
  EXPECT_TRUE(profile.reloadIfChanged());
  EXPECT_EQ(held("MaxHue"), "4.000000");
}

} // namespace
