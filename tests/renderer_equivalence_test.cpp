// The renderer against the plain column loop of tests/support/reference_renderer.h: the same final
// pixels, the same untouched pixels and the same peaks, frame after frame, on random sequences
// of sizes, pitches, settings and spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/renderer.h"
#include "settings/profile.h"
#include "tests/support/cases.h"
#include "tests/support/frames.h"
#include "tests/support/reference_renderer.h"

namespace vq {
namespace {

namespace cases = vq::cases;
using testing::kUntouched;
using testing::ReferenceRenderer;

// The module's renderer and the reference, fed the same frames.
struct Pair : ::testing::Test {
  DisplayState state = kFreshDisplay;
  ReferenceRenderer reference;
  Settings settings = kDefaultSettings;
  ~Pair() override { releaseDisplay(state); }

  // Draws one frame with both into buffers of `height` rows at `pitch` (at least one row, so
  // that frames of no rows still have a buffer to leave alone) and compares everything.
  void frame(int32_t width, int32_t height, int32_t pitch, const AnalysisRecord &record,
             const std::string &where) {
    const size_t rows = static_cast<size_t>(std::max(height, 1));
    const size_t size = static_cast<size_t>(std::max(pitch, 1)) * rows;
    std::vector<uint32_t> expected(size, kUntouched);
    std::vector<uint32_t> actual(size, kUntouched);
    reference.render(settings, expected, width, height, pitch, record);
    ASSERT_EQ(renderFrame(state, settings, actual.data(), width, height, pitch,
                          reinterpret_cast<const uint8_t *>(&record)),
              1);
    const std::string size_text = std::to_string(width) + "x" + std::to_string(height) + " pitch " +
                                  std::to_string(pitch) + " " + where;
    if (actual != expected) {
      const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin()).first;
      const auto index = static_cast<int32_t>(at - actual.begin());
      FAIL() << size_text << ": pixel (" << index % pitch << ", " << index / pitch << ") is "
             << std::hex << *at << ", the column loop wrote " << expected[size_t(index)];
    }
    ASSERT_EQ(state.peaks.peakWidth, reference.peakWidth) << size_text;
    if (width > 0) {
      ASSERT_TRUE(std::equal(reference.upperPeaks.begin(), reference.upperPeaks.end(),
                             state.peaks.upperPeaks))
          << size_text;
      ASSERT_TRUE(std::equal(reference.lowerPeaks.begin(), reference.lowerPeaks.end(),
                             state.peaks.lowerPeaks))
          << size_text;
    }
    ASSERT_EQ(state.palette.paletteBytes, reference.paletteBytes) << size_text;
    ASSERT_TRUE(
        std::equal(reference.palette.begin(), reference.palette.end(), state.palette.entries))
        << size_text;
  }
};

// Spectra of several shapes, each of the two drawn from its own: random, silent, full, sparse,
// smooth, and values clustered round a given length (the centre row, where bars meet the
// frame's edge). So one half is often silent while the other is not.
AnalysisRecord spectra(std::mt19937 &random, int32_t around) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  AnalysisRecord record{};
  for (uint8_t *spectrum : {record.firstSpectrum, record.secondSpectrum}) {
    const int shape = pick(0, 6);
    int smooth = pick(0, 255);
    for (int bin = 0; bin < VQ_SPECTRUM_BINS; ++bin) {
      int value = 0;
      switch (shape) {
      case 0:
      case 1:
        value = pick(0, 255);
        break;
      case 2:
        value = 0;
        break;
      case 3:
        value = 255;
        break;
      case 4:
        value = pick(0, 7) == 0 ? pick(0, 255) : 0;
        break;
      case 5:
        smooth = std::clamp(smooth + pick(-12, 12), 0, 255);
        value = smooth;
        break;
      default:
        value = std::clamp(around + pick(-3, 3), 0, 255);
        break;
      }
      spectrum[bin] = static_cast<uint8_t>(value);
    }
  }
  return record;
}

TEST_F(Pair, AgreeOnRandomSequences) {
  std::mt19937 random(20261224);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int frames = 0;
  for (int sequence = 0; sequence < 400; ++sequence) {
    releaseDisplay(state);
    reference = ReferenceRenderer{};
    settings = kDefaultSettings;
    // widths: the smallest, small, and wide enough for many columns per bin
    auto anyWidth = [&] {
      switch (pick(0, 4)) {
      case 0:
        return pick(1, 4);
      case 1:
        return pick(1000, 4100);
      default:
        return pick(5, 320);
      }
    };
    int32_t width = anyWidth();
    int32_t height = pick(0, 3) == 0 ? pick(1, 4) : pick(1, 600);
    for (int f = 0; f < 10; ++f, ++frames) {
      const int change = pick(0, 9);
      if (change == 0) {
        width = anyWidth(); // the peaks restart
      } else if (change == 1) {
        height = std::max(1, height - pick(1, 300)); // shrinking: stale markers are held
      } else if (change == 2) {
        height = pick(1, 600);
      } else if (change == 3) {
        // new colour settings, seen only once the palette is rebuilt
        settings.MinHue = static_cast<float>(pick(0, 30)) / 10.0f;
        settings.MaxHue = static_cast<float>(pick(-10, 60)) / 10.0f;
        settings.Saturation = static_cast<float>(pick(0, 100)) / 100.0f;
        settings.Brightness = static_cast<float>(pick(0, 100)) / 100.0f;
        settings.Inverted = pick(0, 1);
      }
      settings.Enhance = pick(0, 1);
      settings.ColouredHighs = pick(0, 1);
      // large frames stay short, to keep the reference quick
      const int32_t frameHeight = width > 1000 ? std::min(height, 64) : height;
      const int32_t pitch = width + (pick(0, 1) == 0 ? 0 : pick(1, 7));
      const AnalysisRecord record = spectra(random, frameHeight / 2);
      frame(width, frameHeight, pitch, record,
            "sequence " + std::to_string(sequence) + " frame " + std::to_string(f));
      if (HasFatalFailure()) {
        return;
      }
    }
  }
  EXPECT_EQ(frames, 4000);
}

TEST_F(Pair, AgreeWhileMarkersSinkToRestAndRise) {
  // Loud frames, then silence until every marker has sunk to the centre and beyond (the
  // renderer then knows the peaks are at rest), then sound again; a width change in silence
  // also leaves the peaks at rest.
  std::mt19937 random(7);
  for (const bool coloured : {false, true}) {
    settings.ColouredHighs = coloured ? 1 : 0;
    for (const int32_t width : {1, 3, 17, 640}) {
      const int32_t height = 700;
      AnalysisRecord loud{};
      std::fill(std::begin(loud.firstSpectrum), std::end(loud.firstSpectrum), uint8_t{255});
      std::fill(std::begin(loud.secondSpectrum), std::end(loud.secondSpectrum), uint8_t{200});
      const AnalysisRecord silent{};
      frame(width, height, width, loud, "loud");
      for (int f = 0; f < 260 && !HasFatalFailure(); ++f) {
        frame(width, height, width, silent, "silent frame " + std::to_string(f));
      }
      frame(width, height, width, spectra(random, 100), "sound again");
      frame(width + 1, height, width + 1, silent, "new width in silence");
      frame(width + 1, height, width + 1, silent, "silence at rest");
      frame(width + 1, height, width + 1, spectra(random, 50), "sound after rest");
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

TEST_F(Pair, AgreeWhenOneHalfIsSilentAndTheMarkersAreAtRest) {
  // After enough silence every marker rests on the centre row; then one half stays silent while
  // the other is loud (in each order, with and without coloured markers, and one bin alone), so
  // a frame is silent only if both spectra are.
  struct Case {
    const char *what;
    bool upperLoud;
    int bins; // loud bins from bin 0; VQ_SPECTRUM_BINS for all
  };
  const Case cases[] = {{"upper silent, lower loud", false, VQ_SPECTRUM_BINS},
                        {"upper loud, lower silent", true, VQ_SPECTRUM_BINS},
                        {"upper silent, one lower bin", false, 1},
                        {"one upper bin, lower silent", true, 1}};
  for (const Case &c : cases) {
    for (const bool coloured : {false, true}) {
      releaseDisplay(state);
      reference = ReferenceRenderer{};
      settings = kDefaultSettings;
      settings.ColouredHighs = coloured ? 1 : 0;
      const int32_t width = 64;
      const int32_t height = 200;
      const AnalysisRecord silent{};
      for (int f = 0; f < 120 && !HasFatalFailure(); ++f) {
        frame(width, height, width, silent, std::string(c.what) + ", settling");
      }
      AnalysisRecord record{};
      uint8_t *const loud = c.upperLoud ? record.firstSpectrum : record.secondSpectrum;
      std::fill(loud, loud + c.bins, uint8_t{90});
      for (int f = 0; f < 3 && !HasFatalFailure(); ++f) {
        frame(width, height, width, record, std::string(c.what) + " " + std::to_string(f));
      }
      frame(width, height, width, silent, std::string(c.what) + ", silent again");
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

TEST_F(Pair, AgreeOnTheWorkedExampleAndOnFramesWithoutRows) {
  // The worked example: width 4 (bins 0, 63, 127, 191), height 9, two frames.
  AnalysisRecord first{};
  int frameNumber = 0;
  for (const cases::ExampleFrame &step : cases::kWorkedExample) {
    const AnalysisRecord record =
        testing::Spectra::at(cases::kExampleBins, step.upper, step.lower).record;
    if (frameNumber == 0) {
      first = record;
    }
    ++frameNumber;
    frame(cases::kExampleWidth, cases::kExampleHeight, cases::kExampleWidth, record,
          "worked example, frame " + std::to_string(frameNumber));
    EXPECT_EQ(reference.upperPeaks, step.upperPeaks);
    EXPECT_EQ(reference.lowerPeaks, step.lowerPeaks);
  }

  // Frames of no columns or no rows draw nothing, and the keys move as the column loop's do: a
  // frame without rows of the same width keeps the peaks falling, one of another width drops
  // them.
  struct Case {
    int32_t width;
    int32_t height;
  };
  const Case cases[] = {{4, 0},  {4, 9},  {4, -1}, {4, 9},  {0, 9}, {-5, 9}, {4, 0},
                        {4, -1}, {4, -2}, {4, -3}, {4, -4}, {4, 9}, {7, 0},  {4, 9}};
  for (const Case &c : cases) {
    frame(c.width, c.height, 4, first,
          "no rows or columns " + std::to_string(c.width) + "x" + std::to_string(c.height));
  }
}

} // namespace
} // namespace vq
