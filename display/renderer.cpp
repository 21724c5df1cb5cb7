#include "display/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vq {

namespace {

// The two spectra lie one after the other in the record.
static_assert(VQ_SECOND_SPECTRUM_OFFSET == VQ_FIRST_SPECTRUM_OFFSET + VQ_SPECTRUM_BINS);

// Runs of at least this many pixels are written by the x86 string store, where there is one
// (VQ_PORTABLE_FILL builds the portable loop alone, so that the tests can check both).
#if !defined(VQ_PORTABLE_FILL) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define VQ_STRING_FILL 1
constexpr ptrdiff_t kStringFillPixels = 1536;
#else
#define VQ_STRING_FILL 0
#endif

// Four pixels of one colour, stored with one 16-byte copy (one vector store on SSE2).
struct PixelQuad {
  uint32_t pixel[4];
};

struct PixelPair {
  uint32_t pixel[2];
};

inline void storeQuad(uint32_t *at, const PixelQuad &quad) noexcept {
  std::memcpy(at, &quad, sizeof quad);
}

// Writes `colour` into the pixels first .. last - 1 and nowhere else, in 16-byte stores, four
// to a loop turn; the last stores of a run may overlap the ones before them.
inline void fillRun(uint32_t *first, uint32_t *last, uint32_t colour) noexcept {
  const ptrdiff_t count = last - first;
  if (count < 4) {
    for (; first != last; ++first) {
      *first = colour;
    }
    return;
  }
  const PixelQuad quad{{colour, colour, colour, colour}};
  if (count < 16) {
    storeQuad(first, quad);
    storeQuad(first + (count > 8 ? 4 : 0), quad);
    storeQuad(last - (count > 12 ? 8 : 4), quad);
    storeQuad(last - 4, quad);
    return;
  }
#if VQ_STRING_FILL
  // Long runs (a bar row across most of the frame) go to the processor's string store, which
  // writes whole cache lines without reading them first, as the C library's memset does.
  if (count >= kStringFillPixels) {
    auto size = static_cast<size_t>(count);
    asm volatile("rep stosl" : "+D"(first), "+c"(size) : "a"(colour) : "memory");
    return;
  }
#endif
  for (; last - first > 16; first += 16) {
    storeQuad(first, quad);
    storeQuad(first + 4, quad);
    storeQuad(first + 8, quad);
    storeQuad(first + 12, quad);
  }
  storeQuad(last - 16, quad);
  storeQuad(last - 12, quad);
  storeQuad(last - 8, quad);
  storeQuad(last - 4, quad);
}

// Whether both spectra, starting at `spectra`, are all 0: the bytes ORed together 16 at a time
// (one vector load each on SSE2), in four independent chains.
bool isSilent(const uint8_t *spectra) noexcept {
#if defined(__GNUC__)
  using Word = uint64_t __attribute__((vector_size(16)));
#else
  using Word = uint64_t;
#endif
  constexpr size_t kWords = 2 * VQ_SPECTRUM_BINS / sizeof(Word);
  static_assert(kWords % 4 == 0);
  const auto load = [spectra](size_t i) noexcept {
    Word word;
    std::memcpy(&word, spectra + i * sizeof word, sizeof word);
    return word;
  };
  Word a = load(0);
  Word b = load(1);
  Word c = load(2);
  Word d = load(3);
  for (size_t i = 4; i < kWords; i += 4) {
    a |= load(i);
    b |= load(i + 1);
    c |= load(i + 2);
    d |= load(i + 3);
  }
  const Word all = (a | b) | (c | d);
  uint64_t lanes[sizeof all / sizeof(uint64_t)];
  std::memcpy(lanes, &all, sizeof all);
  uint64_t folded = 0;
  for (const uint64_t lane : lanes) {
    folded |= lane;
  }
  return folded == 0;
}

// Which way one half's bar rows run from the centre row. Bar row k (k = 1 .. the longest bar)
// covers every column whose bar is at least k long. Above the centre it is k rows up and
// coloured palette[k]; below, it is k - 1 rows down and coloured palette[k - 1].
enum class Half { Upper, Lower };

// Writes bar rows `top` down to `bottom` of the columns firstColumn .. endColumn - 1 of one
// half: a rectangle whose every row has its own colour. The rows go in ascending address order
// in both halves, so the colour steps down the palette above the centre and up it below. The
// store pattern depends only on the width, so it is chosen once for all the rows.
template <Half kHalf>
void fillRectangle(uint32_t *centre, ptrdiff_t stride, const uint32_t *palette, int32_t firstColumn,
                   int32_t endColumn, int32_t top, int32_t bottom) noexcept {
  constexpr ptrdiff_t kColourStep = kHalf == Half::Upper ? -1 : 1;
  const ptrdiff_t count = endColumn - firstColumn;
  const ptrdiff_t nearest = kHalf == Half::Upper ? -top : bottom - 1;
  uint32_t *row = centre + nearest * stride + firstColumn;
  const uint32_t *colour = palette + (kHalf == Half::Upper ? top : bottom - 1);
  const ptrdiff_t rows = top - bottom + 1;
  if (count == 1) {
    for (ptrdiff_t r = 0; r < rows; ++r, row += stride, colour += kColourStep) {
      row[0] = *colour;
    }
  } else if (count <= 3) {
    // two pixels at each end, overlapping for three
    for (ptrdiff_t r = 0; r < rows; ++r, row += stride, colour += kColourStep) {
      const PixelPair pair{{*colour, *colour}};
      std::memcpy(row, &pair, sizeof pair);
      std::memcpy(row + count - 2, &pair, sizeof pair);
    }
  } else if (count <= 8) {
    // four pixels at each end
    for (ptrdiff_t r = 0; r < rows; ++r, row += stride, colour += kColourStep) {
      const PixelQuad quad{{*colour, *colour, *colour, *colour}};
      storeQuad(row, quad);
      storeQuad(row + count - 4, quad);
    }
  } else if (count <= 16) {
    // eight pixels at each end
    for (ptrdiff_t r = 0; r < rows; ++r, row += stride, colour += kColourStep) {
      const PixelQuad quad{{*colour, *colour, *colour, *colour}};
      storeQuad(row, quad);
      storeQuad(row + 4, quad);
      storeQuad(row + count - 8, quad);
      storeQuad(row + count - 4, quad);
    }
  } else {
    for (ptrdiff_t r = 0; r < rows; ++r, row += stride, colour += kColourStep) {
      fillRun(row, row + count, *colour);
    }
  }
}

// The bars of one half, as the rectangles of a skyline swept from left to right. The stack
// holds the bars still open, strictly longer from the bottom up, each with the column where it
// began; a group shorter than the top of the stack closes the longer bars, each one a rectangle
// from its start to this group down to the longer of the bar below it and this group.
// `lengths` has a 0 after the last group, which closes every bar.
template <Half kHalf>
void drawBars(const BinGroups &groups, const int32_t *lengths, BarStep *stack, uint32_t *centre,
              ptrdiff_t stride, const uint32_t *palette) noexcept {
  BarStep *top = stack;
  top->length = 0; // never closed: no length is below 0
  top->firstColumn = 0;
  for (int32_t g = 0; g <= groups.count; ++g) {
    const int32_t length = lengths[g];
    const int32_t column = groups.start[g];
    int32_t firstColumn = column;
    while (top->length > length) {
      const int32_t below = std::max(top[-1].length, length);
      fillRectangle<kHalf>(centre, stride, palette, top->firstColumn, column, top->length,
                           below + 1);
      firstColumn = top->firstColumn;
      --top;
    }
    if (top->length < length) {
      ++top;
      top->length = length;
      top->firstColumn = firstColumn;
    }
  }
}

} // namespace

int32_t renderFrame(DisplayState &state, const Settings &settings, uint32_t *pixels, int32_t width,
                    int32_t height, int32_t pitch, const uint8_t *record) noexcept {
  const bool paletteReady = refreshPalette(state.palette, settings, height, state.allocator);
  if (height < 1 && width > 0) {
    // No rows to draw on: no per-column state is made for such a frame. Arrays of another width
    // are released, so the next frame with rows makes them anew, all 0, as a change of width
    // has them.
    if (width != state.peaks.peakWidth) {
      releasePeaks(state.peaks, state.allocator);
    }
    return 1;
  }
  const bool peaksReady = refreshPeaks(state.peaks, width, state.allocator);
  if (width <= 0 || height < 1 || !paletteReady || !peaksReady) {
    return 1;
  }

  const int32_t centreRow = centreRowOf(height);
  const int32_t lowestDistance = height - 1 - centreRow; // the last row, seen from the centre
  const uint32_t *const palette = state.palette.entries;
  PeakArrays &peaks = state.peaks;
  const BinGroups &groups = settings.Enhance != 0 ? peaks.enhanced : peaks.linear;
  const uint8_t *const firstSpectrum = record + VQ_FIRST_SPECTRUM_OFFSET;
  const uint8_t *const secondSpectrum = record + VQ_SECOND_SPECTRUM_OFFSET;
  const bool colouredHighs = settings.ColouredHighs != 0;
  const auto stride = static_cast<ptrdiff_t>(pitch);
  const uint32_t centreMarker = colouredHighs ? palette[0] : kWhiteMarker;
  uint32_t *const centre = pixels + static_cast<ptrdiff_t>(centreRow) * stride;

  // silence with every marker at rest: both markers of every column stay on the centre row
  if (peaks.peaksAtRest && isSilent(firstSpectrum)) {
    fillRun(centre, centre + width, centreMarker);
    return 1;
  }

  // per column: the peaks move, and every marker that no bar covers is written; bars later
  int32_t *const upperPeaks = peaks.upperPeaks;
  int32_t *const lowerPeaks = peaks.lowerPeaks;
  const BarScratch &scratch = peaks.scratch;
  int32_t anyUpperBar = 0; // non-zero when some upper bar has a length
  int32_t anyLowerBar = 0;
  int32_t anyPeak = 0;
  for (int32_t g = 0; g < groups.count; ++g) {
    const uint8_t bin = groups.bin[g];
    const int32_t upperLength = std::min<int32_t>(firstSpectrum[bin], centreRow);
    const int32_t lowerLength = std::min<int32_t>(secondSpectrum[bin], lowestDistance);
    scratch.upperLength[g] = upperLength;
    scratch.lowerLength[g] = lowerLength;
    anyUpperBar |= upperLength;
    anyLowerBar |= lowerLength;
    const int32_t end = groups.start[g + 1];
    for (int32_t x = groups.start[g]; x < end; ++x) {
      // the marker sinks a row, jumps to the bar's tip, and is held inside the frame
      const int32_t p = std::min(std::max(upperPeaks[x] - 1, upperLength), centreRow);
      const int32_t q = std::min(std::max(lowerPeaks[x] - 1, lowerLength), lowestDistance);
      upperPeaks[x] = p;
      lowerPeaks[x] = q;
      anyPeak |= p | q;
      // upper marker: hidden under its bar's top pixel when it stands level with the tip
      if (p > upperLength) {
        centre[x - p * stride] = colouredHighs ? palette[p] : kWhiteMarker;
      }
      // lower marker: always just below or beyond its bar
      if (q > 0) {
        centre[x + q * stride] = colouredHighs ? palette[q] : kWhiteMarker;
      }
      // centre row without a lower bar: a marker at distance 0 stands there
      if (lowerLength == 0 && (p == 0 || q == 0)) {
        centre[x] = centreMarker;
      }
    }
  }
  peaks.peaksAtRest = anyPeak == 0;

  scratch.upperLength[groups.count] = 0;
  scratch.lowerLength[groups.count] = 0;
  if (anyUpperBar != 0) {
    drawBars<Half::Upper>(groups, scratch.upperLength, scratch.stack, centre, stride, palette);
  }
  if (anyLowerBar != 0) {
    drawBars<Half::Lower>(groups, scratch.lowerLength, scratch.stack, centre, stride, palette);
  }
  return 1;
}

void releaseDisplay(DisplayState &state) noexcept {
  releasePalette(state.palette, state.allocator);
  releasePeaks(state.peaks, state.allocator);
}

} // namespace vq
