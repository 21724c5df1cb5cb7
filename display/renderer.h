// The per-frame drawing: mirrored spectrum bars with falling peak markers.
#pragma once

#include <cstdint>

#include "display/allocation.h"
#include "display/palette.h"
#include "display/peaks.h"
#include "module/velquorandine.h"

namespace vq {

// Everything the renderer keeps between frames, and where its memory comes from.
struct DisplayState {
  GradientPalette palette;
  PeakArrays peaks;
  DisplayAllocator allocator;
};

constexpr DisplayState kFreshDisplay{kNoPalette, kNoPeaks, kSystemAllocator};

constexpr uint32_t kWhiteMarker = 0xFFFFFFFFu;

// Draws one frame of `width` x `height` pixels at `pitch` from the two spectra of `record`,
// after refreshing the palette for the height and the peak arrays for the width. The picture
// is the one a column loop draws writing, per column, the upper marker, the upper bar, the
// lower marker and the lower bar, in that order, so that a later write wins where two meet.
// This renderer writes the same final pixels in an order that suits memory: first, column by
// column, the peaks and the markers that no bar covers; then the bars, as rectangles of
// neighbouring columns written row by row. Every write stores a pixel's final value (the
// overlapping stores at the end of a run may store it twice). Writes nothing else, reads no
// pixel and allocates nothing unless the width or the half height changed. Always returns 1.
//
// Nothing is drawn (and no peak moves) when the width is 0 or less, when the height is below 1
// (there is no row to draw on), or when the palette or the peak arrays could not be made. A frame
// below height 1 makes no peak arrays for its width (a width of 10^8 would cost gigabytes for
// nothing): arrays made for another width are released instead, and the next frame with rows
// makes them, all 0, just as the width change would have. Its palette refresh follows the
// palette's own rule (palette.h), which builds at most one entry at such a height.
// A marker whose peak was set in a taller frame is held inside this frame: its distance is
// capped at centreRow above and at height - 1 - centreRow below, and the capped value is kept.
int32_t renderFrame(DisplayState &state, const Settings &settings, uint32_t *pixels, int32_t width,
                    int32_t height, int32_t pitch, const uint8_t *record) noexcept;

// Frees the palette and the peak arrays.
void releaseDisplay(DisplayState &state) noexcept;

} // namespace vq
