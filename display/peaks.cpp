#include "display/peaks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vq {

namespace {

constexpr double kTopBin = 255.0;

// Per column: two peaks, two group starts, two bar lengths and a step of the scratch's stack,
// and two bytes (the bin maps); plus one more of each start, length and step for the end.
constexpr size_t kWordsPerStep = sizeof(BarStep) / sizeof(int32_t);
constexpr size_t kWordsPerColumn = 2 + 2 + 2 + kWordsPerStep;
constexpr size_t kBytesPerColumn = kWordsPerColumn * sizeof(int32_t) + 2;
constexpr size_t kExtraBytes = (2 + 2 + kWordsPerStep) * sizeof(int32_t);

// Groups the columns of `width` by their bin, into `start` and `bin` (each with room for
// `width` groups, `start` for one more).
BinGroups groupColumns(int32_t width, bool enhance, int32_t *start, uint8_t *bin) noexcept {
  BinGroups groups{start, bin, 0};
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t columnBin = spectrumBin(x, width, enhance);
    if (groups.count == 0 || columnBin != bin[groups.count - 1]) {
      start[groups.count] = x;
      bin[groups.count] = columnBin;
      ++groups.count;
    }
  }
  start[groups.count] = width;
  return groups;
}

} // namespace

uint8_t spectrumBin(int32_t x, int32_t width, bool enhance) noexcept {
  const double t = (static_cast<double>(x) / static_cast<double>(width)) * kTopBin;
  if (!enhance) {
    return static_cast<uint8_t>(t); // 0 <= t < 255
  }
  // width + 1 - x, at least 2 so the logarithm is never 0; in 64 bits, as it can pass INT32_MAX
  const int64_t remaining = int64_t{width} + 1 - x;
  const double spread = t / std::log(static_cast<double>(remaining));
  return spread > kTopBin ? uint8_t{255} : static_cast<uint8_t>(spread);
}

bool refreshPeaks(PeakArrays &peaks, int32_t width, const DisplayAllocator &allocator) noexcept {
  if (width == peaks.peakWidth) {
    return true;
  }
  releasePeaks(peaks, allocator);
  if (width <= 0) {
    peaks.peakWidth = width;
    peaks.peaksAtRest = true;
    return true;
  }
  const auto columns = static_cast<size_t>(width);
  if (columns > (std::numeric_limits<size_t>::max() - kExtraBytes) / kBytesPerColumn) {
    return false;
  }
  void *block = allocator.allocate(columns * kBytesPerColumn + kExtraBytes);
  if (block == nullptr) {
    return false;
  }
  // The int32 arrays first, then the stack (int32 words too), then the bytes: all aligned.
  auto *words = static_cast<int32_t *>(block);
  peaks.upperPeaks = words;
  peaks.lowerPeaks = words + columns;
  std::memset(words, 0, 2 * columns * sizeof(int32_t));
  int32_t *const linearStart = peaks.lowerPeaks + columns;
  int32_t *const enhancedStart = linearStart + columns + 1;
  BarScratch &scratch = peaks.scratch;
  scratch.upperLength = enhancedStart + columns + 1;
  scratch.lowerLength = scratch.upperLength + columns + 1;
  scratch.stack = reinterpret_cast<BarStep *>(scratch.lowerLength + columns + 1);
  auto *const bytes = reinterpret_cast<uint8_t *>(scratch.stack + columns + 1);
  peaks.linear = groupColumns(width, false, linearStart, bytes);
  peaks.enhanced = groupColumns(width, true, enhancedStart, bytes + columns);
  peaks.peaksAtRest = true;
  peaks.peakWidth = width;
  return true;
}

void releasePeaks(PeakArrays &peaks, const DisplayAllocator &allocator) noexcept {
  allocator.release(peaks.upperPeaks);
  peaks = kNoPeaks;
}

} // namespace vq
