// The Audacious plugin's own parts, without Audacious: the analysis of the pieces of sound that
// Audacious hands a visualisation plugin, and the user's profile as the module loads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audacious/piece_analysis.h"
#include "audacious/user_profile.h"
#include "playerkit/module_loader.h"
#include "playerkit/user_profile.h"
#include "tests/support/files.h"

namespace {

using vq::audacious::kPieceFrames;
using vq::audacious::PieceAnalysis;
using Record = std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE>;

constexpr double kBinHz = 44100.0 / 512.0; // bar b of the linear bands: b x kBinHz

std::span<const uint8_t> firstSpectrum(const Record &record) {
  return std::span(record).subspan(VQ_FIRST_SPECTRUM_OFFSET, VQ_SPECTRUM_BINS);
}
std::span<const uint8_t> secondSpectrum(const Record &record) {
  return std::span(record).subspan(VQ_SECOND_SPECTRUM_OFFSET, VQ_SPECTRUM_BINS);
}
int tallestBar(std::span<const uint8_t> spectrum) {
  return static_cast<int>(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
}

// One piece as Audacious hands it: kPieceFrames frames of `channels` samples, interleaved, piece
// number `index` of a stream whose pieces follow one another every `stride` frames. Channel c
// holds a sine of tones[c] Hz (none: silence) at `amplitude`.
std::vector<float> piece(int32_t rate, int channels,
                         const std::vector<std::optional<double>> &tones, double amplitude = 0.5,
                         int64_t index = 0, int64_t stride = 1323) {
  std::vector<float> samples(static_cast<size_t>(kPieceFrames * channels));
  for (int i = 0; i < kPieceFrames; ++i) {
    const double t = static_cast<double>(index * stride + i) / rate;
    for (int c = 0; c < channels; ++c) {
      const auto &tone = tones[static_cast<size_t>(c)];
      samples[static_cast<size_t>(i * channels + c)] =
          tone ? static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * *tone * t))
               : 0.0f;
    }
  }
  return samples;
}

TEST(AudaciousPieces, ToneLandsOnItsLinearBarAtEveryRate) {
  // A piece at any rate is brought to the analysis rate first: a tone shows on the bar of its
  // frequency (not of its place among the piece's samples, which moves with the rate).
  struct Case {
    int32_t rate;
    int bar;
  };
  const Case cases[] = {{44100, 20}, {44100, 150}, {48000, 60}, {96000, 100},
                        {22050, 40}, {32000, 80},  {8000, 30}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, bar " << c.bar);
    PieceAnalysis analysis;
    Record record{};
    const double hz = c.bar * kBinHz;
    analysis.record(piece(c.rate, 2, {hz, hz}), 2, c.rate, 255, record);
    EXPECT_EQ(tallestBar(firstSpectrum(record)), c.bar);
    EXPECT_EQ(tallestBar(secondSpectrum(record)), c.bar);
    EXPECT_GT(firstSpectrum(record)[static_cast<size_t>(c.bar)], 100);
  }
}

TEST(AudaciousPieces, ChannelsGoToTheirSpectra) {
  struct Case {
    const char *name;
    int channels;
    std::vector<std::optional<double>> tones;
    std::optional<int> firstBar; // the tallest bar of each spectrum; none: all silent
    std::optional<int> secondBar;
  };
  const std::optional<double> none;
  const Case cases[] = {
      {"left only", 2, {20 * kBinHz, none}, 20, std::nullopt},
      {"right only", 2, {none, 70 * kBinHz}, std::nullopt, 70},
      {"mono: both", 1, {30 * kBinHz}, 30, 30},
      // Of more channels, the first two are left and right; the others are not drawn.
      {"six channels",
       6,
       {20 * kBinHz, 70 * kBinHz, 200 * kBinHz, 200 * kBinHz, none, none},
       20,
       70},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PieceAnalysis analysis;
    Record record{};
    analysis.record(piece(44100, c.channels, c.tones), c.channels, 44100, 255, record);
    for (const auto &[spectrum, bar] : {std::pair{firstSpectrum(record), c.firstBar},
                                        std::pair{secondSpectrum(record), c.secondBar}}) {
      if (bar) {
        EXPECT_EQ(tallestBar(spectrum), *bar);
        EXPECT_EQ(spectrum[200], 0); // the other channels' tone
      } else {
        EXPECT_TRUE(
            std::all_of(spectrum.begin(), spectrum.end(), [](uint8_t b) { return b == 0; }));
      }
    }
  }
}

TEST(AudaciousPieces, BadPiecesGiveAnEmptyRecord) {
  struct Case {
    const char *name;
    int channels;
    int32_t rate;
    size_t samples;
  };
  const Case cases[] = {
      {"no channels", 0, 44100, 1024}, {"negative channels", -2, 44100, 1024},
      {"rate 0", 2, 0, 1024},          {"negative rate", 2, -44100, 1024},
      {"rate too low", 2, 999, 1024},  {"rate too high", 2, 768001, 1024},
      {"no samples", 2, 44100, 0},     {"less than a frame", 6, 44100, 5},
  };
  const std::vector<float> loud = piece(44100, 6, {1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PieceAnalysis analysis;
    Record record;
    record.fill(0xAB);
    analysis.record(std::span(loud).first(c.samples), c.channels, c.rate, 255, record);
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(AudaciousPieces, BarsKeepToThePicture) {
  // A picture 2 x 40 rows high holds bars of 40 rows at most, however loud the sound.
  PieceAnalysis analysis;
  Record record{};
  for (int64_t i = 0; i < 50; ++i) {
    analysis.record(piece(44100, 2, {50 * kBinHz, 50 * kBinHz}, 1.0, i), 2, 44100, 40, record);
    ASSERT_LE(*std::max_element(record.begin(), record.end()), 40);
  }
  EXPECT_EQ(firstSpectrum(record)[50], 40);
}

TEST(AudaciousPieces, DecibelWindowFollowsTheLoudness) {
  // A quiet song and a loud one, 30 dB apart, end up with bars of about the same length once the
  // window has followed each (a fixed window would leave them 127 bytes apart).
  const auto settled = [](double amplitude) {
    PieceAnalysis analysis;
    Record record{};
    for (int64_t i = 0; i < 400; ++i) {
      analysis.record(piece(44100, 2, {40 * kBinHz, 40 * kBinHz}, amplitude, i), 2, 44100, 255,
                      record);
    }
    return static_cast<int>(firstSpectrum(record)[40]);
  };
  const int loud = settled(0.5);
  const int quiet = settled(0.5 * std::pow(10.0, -30.0 / 20.0));
  EXPECT_GT(quiet, 100);
  EXPECT_NEAR(loud, quiet, 8);
}

TEST(AudaciousPieces, ResetForgetsTheLoudness) {
  // After a reset a piece gives what it gives a fresh analysis, whatever was heard before.
  const std::vector<float> quiet = piece(44100, 2, {40 * kBinHz, 40 * kBinHz}, 0.01);
  Record fresh{};
  PieceAnalysis().record(quiet, 2, 44100, 255, fresh);

  PieceAnalysis analysis;
  Record record{};
  for (int64_t i = 0; i < 200; ++i) {
    analysis.record(piece(44100, 2, {40 * kBinHz, 40 * kBinHz}, 0.9, i), 2, 44100, 255, record);
  }
  analysis.record(quiet, 2, 44100, 255, record);
  EXPECT_NE(record, fresh); // the loud song's window still holds
  analysis.reset();
  analysis.record(quiet, 2, 44100, 255, record);
  EXPECT_EQ(record, fresh);
}

// Sets or unsets environment variables for one scope.
class Environment {
public:
  void set(const char *name, const char *value) {
    const char *old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AudaciousProfile, PathFromTheEnvironment) {
  struct Case {
    const char *configHome;
    const char *home;
    const char *path;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/velquorandine/velquorandine.ini"},
      {nullptr, "/home/u", "/home/u/.config/velquorandine/velquorandine.ini"},
      // An empty or relative XDG_CONFIG_HOME is to be ignored.
      {"", "/home/u", "/home/u/.config/velquorandine/velquorandine.ini"},
      {"cfg", "/home/u", "/home/u/.config/velquorandine/velquorandine.ini"},
      {nullptr, nullptr, ""},
      {nullptr, "home/u", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.configHome ? c.configHome : "(unset)") << ", "
                                    << (c.home ? c.home : "(unset)"));
    Environment environment;
    environment.set("XDG_CONFIG_HOME", c.configHome);
    environment.set("HOME", c.home);
    EXPECT_EQ(vq::host::userProfilePath(), c.path);
  }
}

// The colour of the module's bar just above the centre row, for a record with bars of 10 in
// every bin: 0xFFBBGGRR.
constexpr int32_t kPictureWidth = 32;

uint32_t barColour(const vq::host::LoadedModule &module) {
  constexpr int32_t kWidth = kPictureWidth;
  constexpr int32_t kHeight = 64;
  Record record{};
  std::fill_n(record.begin() + VQ_FIRST_SPECTRUM_OFFSET, 2 * VQ_SPECTRUM_BINS, uint8_t{10});
  std::vector<uint32_t> pixels(kWidth * kHeight, 0);
  module.render(pixels.data(), kWidth, kHeight, kWidth, record.data());
  return pixels[static_cast<size_t>((kHeight / 2 - 2) * kWidth + kWidth / 2)];
}

std::string oneHue(const char *hue) {
  return std::string("[Velquorandine]\nMinHue=") + hue + "\nMaxHue=" + hue +
         "\nSaturation=1\nBrightness=1\n";
}

TEST(AudaciousProfile, LoadedAndReloadedWhenItChanges) {
  vq::testing::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const vq::host::LoadedModule module = vq::host::LoadedModule::open(VQ_MODULE_PATH);
  constexpr uint32_t kGreen = 0xFF00FF00u;
  constexpr uint32_t kBlue = 0xFFFF0000u;
  const std::string path = (folder / "velquorandine.ini").string();

  // No file yet: the defaults (red turning orange from the centre row, at Brightness 0.75); then
  // the file appears.
  vq::audacious::UserProfile profile(module, path);
  const uint32_t defaults = barColour(module);
  EXPECT_EQ(defaults & 0xFFFF00FFu, 0xFF0000BFu);
  EXPECT_FALSE(profile.reloadIfChanged(kPictureWidth));
  vq::testing::writeFile(path, oneHue("2"));
  EXPECT_TRUE(profile.reloadIfChanged(kPictureWidth));
  EXPECT_EQ(barColour(module), kGreen);
  EXPECT_FALSE(profile.reloadIfChanged(kPictureWidth));

  // Replaced by another file (an editor's save), of the same size: loaded again, and the colour
  // shows at once, without waiting for the picture's height to change.
  vq::testing::writeFile(folder / "new.ini", oneHue("4"));
  std::filesystem::rename(folder / "new.ini", path);
  EXPECT_TRUE(profile.reloadIfChanged(kPictureWidth));
  EXPECT_EQ(barColour(module), kBlue);

  // Gone: the defaults again. A FIFO in its place is never opened (that would block for ever).
  std::filesystem::remove(path);
  EXPECT_TRUE(profile.reloadIfChanged(kPictureWidth));
  EXPECT_EQ(barColour(module), defaults);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(profile.reloadIfChanged(kPictureWidth));
  EXPECT_EQ(barColour(module), defaults);
  vq::audacious::UserProfile fromFifo(module, path);
  EXPECT_EQ(barColour(module), defaults);
}

} // namespace
