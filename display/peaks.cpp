#include "display/peaks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vq {

namespace {

constexpr double kTopBin = 255.0;
constexpr size_t kBytesPerColumn = 2 * sizeof(int32_t) + 2 * sizeof(uint8_t);

} // namespace

uint8_t spectrumBin(int32_t x, int32_t width, bool enhance) noexcept {
  const double t = (static_cast<double>(x) / static_cast<double>(width)) * kTopBin;
  if (!enhance) {
    return static_cast<uint8_t>(t); // 0 <= t < 255
  }
  const int32_t remaining = width + 1 - x; // at least 2, so the logarithm is never 0
  const double spread = t / std::log(static_cast<double>(remaining));
  return spread > kTopBin ? uint8_t{255} : static_cast<uint8_t>(spread);
}

bool refreshPeaks(PeakArrays &peaks, int32_t width) noexcept {
  if (width == peaks.peakWidth) {
    return true;
  }
  releasePeaks(peaks);
  if (width <= 0) {
    peaks.peakWidth = width;
    return true;
  }
  const auto columns = static_cast<size_t>(width);
  if (columns > std::numeric_limits<size_t>::max() / kBytesPerColumn) {
    return false;
  }
  // calloc zeroes the peaks; the int32 arrays come first, so every part stays aligned.
  void *block = std::calloc(columns, kBytesPerColumn);
  if (block == nullptr) {
    return false;
  }
  peaks.upperPeaks = static_cast<int32_t *>(block);
  peaks.lowerPeaks = peaks.upperPeaks + columns;
  peaks.linearBins = reinterpret_cast<uint8_t *>(peaks.lowerPeaks + columns);
  peaks.enhancedBins = peaks.linearBins + columns;
  peaks.peakWidth = width;
  for (int32_t x = 0; x < width; ++x) {
    peaks.linearBins[x] = spectrumBin(x, width, false);
    peaks.enhancedBins[x] = spectrumBin(x, width, true);
  }
  return true;
}

void releasePeaks(PeakArrays &peaks) noexcept {
  std::free(peaks.upperPeaks);
  peaks = kNoPeaks;
}

} // namespace vq
