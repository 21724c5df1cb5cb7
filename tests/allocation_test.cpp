// The display when memory runs out, through its allocation seam: a DisplayState whose
// allocator fails on demand. A frame whose palette or peak arrays cannot be made draws nothing
// and returns 1; the next frame, once memory is back, draws as if the failed one never came.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/renderer.h"
#include "settings/profile.h"
#include "tests/support/frames.h"
#include "tests/support/reference_renderer.h"

namespace vq {
namespace {

using testing::kUntouched;
using testing::ReferenceRenderer;

// Allocation calls are numbered from 0; those in [gFailFrom, gFailUntil) fail.
int gCalls = 0;
int gFailFrom = 0;
int gFailUntil = 0;
int gLive = 0;

void *allocateOrFail(size_t bytes) noexcept {
  const int call = gCalls++;
  if (call >= gFailFrom && call < gFailUntil) {
    return nullptr;
  }
  void *block = std::malloc(bytes);
  gLive += block != nullptr ? 1 : 0;
  return block;
}

void releaseCounted(void *block) noexcept {
  gLive -= block != nullptr ? 1 : 0;
  std::free(block);
}

constexpr DisplayAllocator kFailingAllocator{allocateOrFail, releaseCounted};

struct OutOfMemory : ::testing::Test {
  DisplayState state{kNoPalette, kNoPeaks, kFailingAllocator};
  ReferenceRenderer reference;
  Settings settings = kDefaultSettings;

  OutOfMemory() { gCalls = gFailFrom = gFailUntil = gLive = 0; }
  ~OutOfMemory() override {
    releaseDisplay(state);
    EXPECT_EQ(gLive, 0) << "every block is freed through the same allocator";
  }

  // The next `count` allocation calls fail.
  static void failNext(int count, int skip = 0) {
    gFailFrom = gCalls + skip;
    gFailUntil = gFailFrom + count;
  }

  static AnalysisRecord record(int seed) {
    AnalysisRecord r{};
    for (int bin = 0; bin < VQ_SPECTRUM_BINS; ++bin) {
      r.firstSpectrum[bin] = static_cast<uint8_t>((bin * 37 + seed * 11) % 256);
      r.secondSpectrum[bin] = static_cast<uint8_t>((bin * 53 + seed * 7) % 256);
    }
    return r;
  }

  // A frame that draws: the same as the column loop's.
  void drawn(int32_t width, int32_t height, int seed, const std::string &where) {
    std::vector<uint32_t> expected(size_t(width) * size_t(height), kUntouched);
    std::vector<uint32_t> actual = expected;
    const AnalysisRecord r = record(seed);
    reference.render(settings, expected, width, height, width, r);
    EXPECT_EQ(renderFrame(state, settings, actual.data(), width, height, width,
                          reinterpret_cast<const uint8_t *>(&r)),
              1);
    EXPECT_EQ(actual, expected) << where;
    EXPECT_EQ(std::vector<int32_t>(state.peaks.upperPeaks, state.peaks.upperPeaks + width),
              reference.upperPeaks)
        << where;
  }

  // A frame whose memory fails: nothing written, 1 returned; the reference does not see it.
  void failed(int32_t width, int32_t height, int seed, const std::string &where) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), kUntouched);
    const AnalysisRecord r = record(seed);
    EXPECT_EQ(renderFrame(state, settings, pixels.data(), width, height, width,
                          reinterpret_cast<const uint8_t *>(&r)),
              1);
    EXPECT_EQ(pixels, std::vector<uint32_t>(pixels.size(), kUntouched)) << where;
  }
};

TEST_F(OutOfMemory, AFailedFrameDrawsNothingAndTheNextDrawsNormally) {
  // In a frame that needs both blocks the palette is asked for first, then the peak arrays.
  struct Case {
    const char *name;
    int32_t width;  // of the failing frame (after a good 40x30 frame unless `first`)
    int32_t height; //
    bool first;     // the failing frame is the first one
    int failures;   // allocation calls that fail, from the failing frame's first
    int skip;       // calls that succeed before them
    bool paletteLost;
    bool peaksLost;
  };
  const Case cases[] = {
      {"first frame, palette", 40, 30, true, 1, 0, true, false},
      {"first frame, peak arrays", 40, 30, true, 1, 1, false, true},
      {"first frame, both", 40, 30, true, 2, 0, true, true},
      {"new height, palette", 40, 61, false, 1, 0, true, false},
      {"new width, peak arrays", 57, 30, false, 1, 0, false, true},
      {"new size, palette only", 57, 61, false, 1, 0, true, false},
      {"new size, peak arrays only", 57, 61, false, 1, 1, false, true},
      {"new size, both", 57, 61, false, 2, 0, true, true},
  };
  for (const Case &c : cases) {
    releaseDisplay(state);
    reference = ReferenceRenderer{};
    if (!c.first) {
      drawn(40, 30, 1, std::string(c.name) + ": before");
    }
    // memory stays short for three frames: each one draws nothing and tries again
    // (after the first attempt, a block that was made is not asked for again)
    for (int attempt = 0; attempt < 3; ++attempt) {
      failNext(c.failures, attempt == 0 ? c.skip : 0);
      failed(c.width, c.height, 2 + attempt, c.name);
      EXPECT_EQ(state.palette.paletteBytes == -1, c.paletteLost) << c.name;
      EXPECT_EQ(state.peaks.peakWidth == -1, c.peaksLost) << c.name;
    }
    // memory is back
    drawn(c.width, c.height, 5, std::string(c.name) + ": memory back");
    drawn(c.width, c.height, 6, std::string(c.name) + ": and after");
  }
}

TEST_F(OutOfMemory, SizesBeyondMemoryAreRefusedWithoutAllocating) {
  // Width INT32_MAX needs more than any address space: nothing is asked for on 32-bit targets,
  // and where it is asked for here it fails; either way the frame draws nothing.
  failNext(1000);
  std::vector<uint32_t> guard(16, kUntouched);
  const AnalysisRecord r = record(1);
  EXPECT_EQ(renderFrame(state, settings, guard.data(), INT32_MAX, 0, 4,
                        reinterpret_cast<const uint8_t *>(&r)),
            1);
  EXPECT_EQ(state.peaks.peakWidth, -1);
  EXPECT_EQ(guard, std::vector<uint32_t>(16, kUntouched));
}

TEST(Bins, WidestFrameKeepsEveryBin) {
  // width + 1 - x at width INT32_MAX passes the range of int32; the bins are those of the
  // rule evaluated exactly: t = (x / width) * 255, then t / ln(width + 1 - x).
  const int32_t width = INT32_MAX;
  for (const int32_t x : {0, 1, 1000, width / 2, width - 1000, width - 2, width - 1}) {
    const double t = (static_cast<double>(x) / width) * 255.0;
    const double spread = t / std::log(static_cast<double>(int64_t{width} + 1 - x));
    const int expected = spread > 255.0 ? 255 : static_cast<int>(spread);
    EXPECT_EQ(spectrumBin(x, width, true), expected) << x;
    EXPECT_EQ(spectrumBin(x, width, false), static_cast<int>(t)) << x;
  }
  EXPECT_EQ(spectrumBin(width - 1, width, true), 255);
}

} // namespace
} // namespace vq
