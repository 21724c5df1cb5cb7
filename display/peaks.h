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

// One run of neighbouring columns that the bar rows cover: columns firstColumn up to
// endColumn - 1, made of the column groups firstGroup to lastGroup, covered so since bar row
// topRow (the rows are counted from the centre outward).
struct BarRun {
  int32_t firstColumn;
  int32_t endColumn;
  int32_t firstGroup;
  int32_t lastGroup;
  int32_t topRow;
};

// Working space for drawing one half of a frame, one entry per column group (so it never needs
// more than `peakWidth` entries). Its contents matter only during one call.
struct BarScratch {
  int32_t *upperLength; // the upper bar's length in each group
  int32_t *lowerLength; // the lower bar's length in each group
  int32_t *order;       // groups, longest bar first
  int32_t *runOfGroup;  // for a group at either end of a run: that run's index in `runs`
  BarRun *runs;         // the runs of the current row, in no particular order
  uint8_t *covered;     // whether the current row covers a group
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
