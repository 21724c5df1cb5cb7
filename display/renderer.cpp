#include "display/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vq {

int32_t renderFrame(DisplayState &state, const Settings &settings, uint32_t *pixels, int32_t width,
                    int32_t height, int32_t pitch, const uint8_t *record) noexcept {
  const bool paletteReady = refreshPalette(state.palette, settings, height);
  const bool peaksReady = refreshPeaks(state.peaks, width);
  if (width <= 0 || height < 1 || !paletteReady || !peaksReady) {
    return 1;
  }

  const int32_t centreRow = centreRowOf(height);
  const int32_t lowestDistance = height - 1 - centreRow; // the last row, seen from the centre
  const uint32_t *const palette = state.palette.entries;
  const uint8_t *const bins =
      settings.Enhance != 0 ? state.peaks.enhancedBins : state.peaks.linearBins;
  const uint8_t *const firstSpectrum = record + VQ_FIRST_SPECTRUM_OFFSET;
  const uint8_t *const secondSpectrum = record + VQ_SECOND_SPECTRUM_OFFSET;
  const bool colouredHighs = settings.ColouredHighs != 0;
  const auto stride = static_cast<ptrdiff_t>(pitch);
  int32_t *const upperPeaks = state.peaks.upperPeaks;
  int32_t *const lowerPeaks = state.peaks.lowerPeaks;

  uint32_t *centre = pixels + static_cast<ptrdiff_t>(centreRow) * stride;
  for (int32_t x = 0; x < width; ++x, ++centre) {
    const uint8_t bin = bins[x];

    // upper half: the marker sinks a row, jumps to the bar's tip, then the bar rises over it
    const int32_t upperLength = std::min<int32_t>(firstSpectrum[bin], centreRow);
    const int32_t p = std::min(std::max(upperPeaks[x] - 1, upperLength), centreRow);
    upperPeaks[x] = p;
    centre[-p * stride] = colouredHighs ? palette[p] : kWhiteMarker;
    for (int32_t d = 1; d <= upperLength; ++d) {
      centre[-d * stride] = palette[d];
    }

    // lower half: the same, the bar starting on the centre row and hanging from it
    const int32_t lowerLength = std::min<int32_t>(secondSpectrum[bin], lowestDistance);
    const int32_t q = std::min(std::max(lowerPeaks[x] - 1, lowerLength), lowestDistance);
    lowerPeaks[x] = q;
    centre[q * stride] = colouredHighs ? palette[q] : kWhiteMarker;
    for (int32_t d = 0; d < lowerLength; ++d) {
      centre[d * stride] = palette[d];
    }
  }
  return 1;
}

void releaseDisplay(DisplayState &state) noexcept {
  releasePalette(state.palette);
  releasePeaks(state.peaks);
}

} // namespace vq
