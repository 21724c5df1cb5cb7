// The frame renderer driven by a byte stream: a run of frames whose sizes (0, negative, 1, 2,
// growing and shrinking, so that markers set in a taller frame meet a shorter one), pitches at or
// above the width, spectra and settings come from the input. Each frame is drawn into a buffer
// that is exactly as large as the frame needs, between guard zones: nothing outside the frame's
// rows and columns may change; and every pixel inside them, and the peaks, must be those of the
// plain column loop (tests/support/reference_renderer.h) fed the same frames.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/renderer.h"
#include "fuzz/check.h"
#include "module/velquorandine.h"
#include "settings/clamp.h"
#include "settings/profile.h"
#include "tests/support/reference_renderer.h"

namespace {

using vq::fuzz::check;

constexpr uint32_t kUntouched = 0x5A5A5A5Au;
constexpr size_t kGuardPixels = 64;
constexpr int kMaxFrames = 12;
// Sides up to more columns than there are bins and more rows than a bar is long, but mostly small
// ones, which are quick to draw and check.
constexpr int32_t kMaxSide = 300;
constexpr int32_t kSmallSide = 40;

int32_t side(FuzzedDataProvider &input) {
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
  case 0:
    return input.ConsumeIntegralInRange<int32_t>(INT32_MIN, 0); // nothing to draw
  case 1:
    return input.ConsumeIntegralInRange<int32_t>(1, 3);
  case 2:
    return input.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
  default:
    return input.ConsumeIntegralInRange<int32_t>(1, kSmallSide);
  }
}

Settings settingsFrom(FuzzedDataProvider &input) {
  Settings s{};
  s.Inverted = input.ConsumeIntegral<int32_t>();
  s.Enhance = input.ConsumeIntegral<int32_t>();
  s.ColouredHighs = input.ConsumeIntegral<int32_t>();
  // any float bits: loading clamps them before the renderer sees them
  s.MinHue = input.ConsumeFloatingPoint<float>();
  s.MaxHue = input.ConsumeFloatingPoint<float>();
  s.Brightness = input.ConsumeFloatingPoint<float>();
  s.Saturation = input.ConsumeFloatingPoint<float>();
  vq::clampSettings(s);
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  vq::DisplayState state = vq::kFreshDisplay;
  vq::testing::ReferenceRenderer reference;
  Settings settings = vq::kDefaultSettings;
  AnalysisRecord record{};
  for (int frame = 0; frame < kMaxFrames && input.remaining_bytes() > 0; ++frame) {
    if (input.ConsumeBool()) {
      settings = settingsFrom(input);
    }
    const int32_t width = side(input);
    const int32_t height = side(input);
    const int32_t pitch = width > 0 ? width + input.ConsumeIntegralInRange<int32_t>(0, 8)
                                    : input.ConsumeIntegral<int32_t>();
    const std::vector<uint8_t> spectra = input.ConsumeBytes<uint8_t>(2 * VQ_SPECTRUM_BINS);
    if (!spectra.empty()) {
      std::memcpy(record.firstSpectrum, spectra.data(), spectra.size()); // both, one after another
    }

    // rows 0 .. height - 1 of `pitch` pixels, the last one only `width` long
    const bool drawable = width > 0 && height > 0;
    const size_t framePixels = drawable
                                   ? static_cast<size_t>(height - 1) * static_cast<size_t>(pitch) +
                                         static_cast<size_t>(width)
                                   : 0;
    std::vector<uint32_t> buffer(kGuardPixels + framePixels + kGuardPixels, kUntouched);
    uint32_t *const pixels = buffer.data() + kGuardPixels;
    check(vq::renderFrame(state, settings, pixels, width, height, pitch,
                          reinterpret_cast<const uint8_t *>(&record)) == 1,
          "render returns 1");
    // The reference draws into whole rows; the frame's pixels are the first framePixels.
    std::vector<uint32_t> expected(
        drawable ? static_cast<size_t>(height) * static_cast<size_t>(pitch) : 0, kUntouched);
    reference.render(settings, expected, width, height, pitch, record);

    for (size_t i = 0; i < buffer.size(); ++i) {
      const bool inFrame =
          i >= kGuardPixels && i < kGuardPixels + framePixels &&
          (i - kGuardPixels) % static_cast<size_t>(pitch) < static_cast<size_t>(width);
      if (!inFrame) {
        check(buffer[i] == kUntouched, "a pixel outside the frame was written");
      } else {
        check(buffer[i] == expected[i - kGuardPixels], "a pixel differs from the column loop's");
      }
    }
    check(state.peaks.peakWidth == reference.peakWidth, "the peaks' width");
    if (width > 0 && reference.peakWidth == width) {
      check(std::equal(reference.upperPeaks.begin(), reference.upperPeaks.end(),
                       state.peaks.upperPeaks) &&
                std::equal(reference.lowerPeaks.begin(), reference.lowerPeaks.end(),
                           state.peaks.lowerPeaks),
            "the peaks differ from the column loop's");
    }
  }
  vq::releaseDisplay(state);
  return 0;
}
