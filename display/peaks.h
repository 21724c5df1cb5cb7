// Per-column state that lives as long as the frame width: the two peak-marker arrays, the
// column-to-bin maps and the renderer's working space for one frame.
#pragma once

#include <cstdint>

#include "display/allocation.h"

namespace vq {

// The columns of one width grouped by the spectrum bin they show: columns start[k] up to
// start[k + 1] - 1 all show bin[k]. Neighbouring groups show different bins; start[0] is 0 and
// start[count] is the width. Every column of a group draws the same two bar lengths.
struct BinGroups {
  int32_t *start; // count + 1 entries
  uint8_t *bin;   // count entries
  int32_t count;
};

// One bar of a half still open while the bars are swept from left to right: its length, and
// the first column of the groups it has covered so far at that length.
struct BarStep {
  int32_t length;
  int32_t firstColumn;
};

// Working space for drawing one frame, one entry per column group and one more (so it never
// needs more than `peakWidth` + 1 entries). Its contents matter only during one call.
struct BarScratch {
  int32_t *upperLength; // the upper bar's length in each group, then a 0
  int32_t *lowerLength; // the lower bar's length in each group, then a 0
  BarStep *stack;       // the bars still open, longest on top
};

// Module-wide. For each column x, upperPeaks[x] and lowerPeaks[x] hold how far, in rows, that
// column's marker stands from the centre row in the upper and lower half; `linear` and
// `enhanced` group the columns by the bin they show with Enhance off and on. `peaksAtRest` is
// true when every peak is 0. All of it lives in one heap block made for `peakWidth` columns;
// -1 means "not made yet". A plain aggregate so that it can live in static storage with no
// code run at load time.
struct PeakArrays {
  int32_t *upperPeaks;
  int32_t *lowerPeaks;
  BinGroups linear;
  BinGroups enhanced;
  BarScratch scratch;
  bool peaksAtRest;
  int32_t peakWidth;
};

constexpr PeakArrays kNoPeaks{nullptr, nullptr, {}, {}, {}, false, -1};

// The spectrum bin that column x of a frame `width` columns wide shows:
// t = (x / width) * 255, then trunc(t) (0 .. 254), or with `enhance` trunc(t / ln(width + 1 - x))
// capped at 255, which spreads the low bins over more of the width.
uint8_t spectrumBin(int32_t x, int32_t width, bool enhance) noexcept;

// Makes `peaks` fit `width` columns: when the width differs from `peakWidth`, the old block is
// released and a new one made with every peak at 0 (none for a width of 0 or less). Returns
// true when the arrays hold `width` columns. An allocation that fails, or a size that does not
// fit in memory, leaves no arrays (key -1), so the next frame tries again. Memory comes from
// `allocator`, which must be the same on every call for these arrays.
bool refreshPeaks(PeakArrays &peaks, int32_t width,
                  const DisplayAllocator &allocator = kSystemAllocator) noexcept;

// Frees the arrays and forgets their width.
void releasePeaks(PeakArrays &peaks, const DisplayAllocator &allocator = kSystemAllocator) noexcept;

} // namespace vq
