// A steady frame allocates nothing: every heap allocation of this process is counted (see
// counting_malloc.c), and frames whose width and half height are unchanged must add none,
// whether drawn through the built library or through the display library directly. Nor does a
// frame without rows, whatever its width.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/renderer.h"
#include "loader/module_library.h"
#include "module/velquorandine.h"
#include "settings/profile.h"

extern "C" long vqCountedAllocations(void);

namespace {

AnalysisRecord recordFor(int frame) {
  AnalysisRecord record{};
  for (int bin = 0; bin < VQ_SPECTRUM_BINS; ++bin) {
    record.firstSpectrum[bin] = static_cast<uint8_t>((bin * 31 + frame * 17) % 256);
    record.secondSpectrum[bin] = static_cast<uint8_t>(frame % 3 == 0 ? 0 : (bin * 7 + frame) % 256);
  }
  return record;
}

template <typename Render> void expectSteadyFramesAllocateNothing(Render render) {
  const int32_t width = 1280, height = 720;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  std::vector<AnalysisRecord> records;
  for (int frame = 0; frame < 40; ++frame) {
    records.push_back(recordFor(frame));
  }
  const AnalysisRecord silent{};

  // the counter sees the palette and peak arrays being made for a new size
  const long beforeFirst = vqCountedAllocations();
  render(pixels.data(), width, height, records[0]);
  EXPECT_GT(vqCountedAllocations(), beforeFirst) << "the hook does not see the module's blocks";

  const long before = vqCountedAllocations();
  for (int frame = 0; frame < 400; ++frame) {
    render(pixels.data(), width, height, frame % 100 < 60 ? records[size_t(frame % 40)] : silent);
  }
  render(pixels.data(), width, height + 1, records[1]); // same half height: same palette
  const long after = vqCountedAllocations();
  EXPECT_EQ(after - before, 0) << "heap allocations in steady frames";
}

TEST(SteadyFrame, AllocatesNothingThroughTheLibrary) {
  vq::loader::ModuleLibrary library(VQ_MODULE_PATH);
  ASSERT_NE(library.queryModule(), nullptr) << library.error();
  const ModuleDescriptor *descriptor = library.queryModule()();
  expectSteadyFramesAllocateNothing([&](uint32_t *pixels, int32_t width, int32_t height,
                                        const AnalysisRecord &record) {
    descriptor->render(pixels, width, height, width, reinterpret_cast<const uint8_t *>(&record));
  });
  library.keepLoaded(); // its blocks live until the process ends
}

TEST(SteadyFrame, AllocatesNothingInTheRenderer) {
  for (const int32_t enhance : {0, 1}) {
    for (const int32_t coloured : {0, 1}) {
      vq::DisplayState state = vq::kFreshDisplay;
      Settings settings = vq::kDefaultSettings;
      settings.Enhance = enhance;
      settings.ColouredHighs = coloured;
      expectSteadyFramesAllocateNothing(
          [&](uint32_t *pixels, int32_t width, int32_t height, const AnalysisRecord &record) {
            vq::renderFrame(state, settings, pixels, width, height, width,
                            reinterpret_cast<const uint8_t *>(&record));
          });
      vq::releaseDisplay(state);
    }
  }
}

// Frames below height 1 draw nothing and make no per-column state, however wide: only the
// palette follows its own rule (one entry at heights 0 and -1, which a frame of height 1 has
// already built here; none at -2 and -3).
template <typename Render> void expectFramesWithoutRowsAllocateNothing(Render render) {
  constexpr int32_t kWide = 10'000'000; // peak arrays of hundreds of megabytes
  uint32_t pixels[4] = {};
  const AnalysisRecord record = recordFor(1);
  render(pixels, 4, 1, record);
  const long before = vqCountedAllocations();
  for (const int32_t height : {0, -1, 0, -2, -3}) {
    for (const int32_t width : {kWide, 4, kWide + 1, INT32_MAX}) {
      render(pixels, width, height, record);
    }
  }
  EXPECT_EQ(vqCountedAllocations() - before, 0) << "heap allocations in frames without rows";
}

TEST(FramesWithoutRows, AllocateNothingThroughTheLibrary) {
  vq::loader::ModuleLibrary library(VQ_MODULE_PATH);
  ASSERT_NE(library.queryModule(), nullptr) << library.error();
  const ModuleDescriptor *descriptor = library.queryModule()();
  expectFramesWithoutRowsAllocateNothing([&](uint32_t *pixels, int32_t width, int32_t height,
                                             const AnalysisRecord &record) {
    descriptor->render(pixels, width, height, width, reinterpret_cast<const uint8_t *>(&record));
  });
  library.keepLoaded(); // its blocks live until the process ends
}

TEST(FramesWithoutRows, AllocateNothingInTheRenderer) {
  vq::DisplayState state = vq::kFreshDisplay;
  const Settings settings = vq::kDefaultSettings;
  expectFramesWithoutRowsAllocateNothing(
      [&](uint32_t *pixels, int32_t width, int32_t height, const AnalysisRecord &record) {
        vq::renderFrame(state, settings, pixels, width, height, width,
                        reinterpret_cast<const uint8_t *>(&record));
      });
  EXPECT_EQ(state.peaks.peakWidth, -1) << "no arrays made for the last width";
  vq::releaseDisplay(state);
}

} // namespace
