// Per-column state that lives as long as the frame width: the two peak-marker arrays and the
// column-to-bin maps.
#pragma once

#include <cstdint>

namespace vq {

// Module-wide. For each column x, upperPeaks[x] and lowerPeaks[x] hold how far, in rows, that
// column's marker stands from the centre row in the upper and lower half; linearBins[x] and
// enhancedBins[x] are the spectrum bins the column shows with Enhance off and on. All four live
// in one heap block made for `peakWidth` columns; -1 means "not made yet". A plain aggregate
// so that it can live in static storage with no code run at load time.
struct PeakArrays {
  int32_t *upperPeaks;
  int32_t *lowerPeaks;
  uint8_t *linearBins;
  uint8_t *enhancedBins;
  int32_t peakWidth;
};

constexpr PeakArrays kNoPeaks{nullptr, nullptr, nullptr, nullptr, -1};

// The spectrum bin that column x of a frame `width` columns wide shows:
// t = (x / width) * 255, then trunc(t) (0 .. 254), or with `enhance` trunc(t / ln(width + 1 - x))
// capped at 255, which spreads the low bins over more of the width.
uint8_t spectrumBin(int32_t x, int32_t width, bool enhance) noexcept;

// Makes `peaks` fit `width` columns: when the width differs from `peakWidth`, the old block is
// released and a new one made with every peak at 0 (none for a width of 0 or less). Returns
// true when the arrays hold `width` columns. An allocation that fails, or a size that does not
// fit in memory, leaves no arrays (key -1), so the next frame tries again.
bool refreshPeaks(PeakArrays &peaks, int32_t width) noexcept;

// Frees the arrays and forgets their width.
void releasePeaks(PeakArrays &peaks) noexcept;

} // namespace vq
