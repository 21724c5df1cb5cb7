// The plain column loop, written straight from the drawing rules: the reference that the fast
// renderer must match pixel for pixel, peak for peak. Its state follows the same keys as the
// module's: the palette rebuilt only when its byte size 4 * (centreRow + 1) changes, the peaks
// remade (all 0) only when the width changes (a frame without rows only drops them, for the next
// frame with rows to remake), and a peak from a taller frame held inside the
// frame (at centreRow above, at height - 1 - centreRow below) and kept so.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "display/palette.h"
#include "module/velquorandine.h"

namespace vq::testing {

struct ReferenceRenderer {
  std::vector<uint32_t> palette;
  int32_t paletteBytes = -1;
  std::vector<int32_t> upperPeaks;
  std::vector<int32_t> lowerPeaks;
  int32_t peakWidth = -1;

  void refreshPalette(const Settings &settings, int32_t height) {
    const int32_t centreRow = height / 2;
    const int64_t bytes = 4 * (int64_t{centreRow} + 1);
    if (bytes < 0 || bytes == paletteBytes) {
      return; // a negative size builds nothing
    }
    paletteBytes = static_cast<int32_t>(bytes);
    palette.clear();
    const auto halfHeight = static_cast<float>(height * 0.5);
    for (int32_t d = 0; d <= centreRow; ++d) {
      palette.push_back(gradientColour(settings, halfHeight, d));
    }
  }

  static int32_t binOf(int32_t x, int32_t width, bool enhance) {
    const double t = (static_cast<double>(x) / width) * 255.0;
    if (!enhance) {
      return static_cast<int32_t>(t);
    }
    const int32_t remaining = width + 1 - x;
    const double spread = t / std::log(static_cast<double>(remaining));
    return spread > 255.0 ? 255 : static_cast<int32_t>(spread);
  }

  // `pixels` holds `height` rows at `pitch`; every write is bounds-checked.
  void render(const Settings &settings, std::vector<uint32_t> &pixels, int32_t width,
              int32_t height, int32_t pitch, const AnalysisRecord &record) {
    refreshPalette(settings, height);
    if (height < 1 && width > 0) {
      if (width != peakWidth) { // no arrays for a frame without rows; the next one makes them
        peakWidth = -1;
        upperPeaks.clear();
        lowerPeaks.clear();
      }
      return;
    }
    if (width != peakWidth) {
      peakWidth = width;
      upperPeaks.assign(static_cast<size_t>(std::max(width, 0)), 0);
      lowerPeaks.assign(static_cast<size_t>(std::max(width, 0)), 0);
    }
    if (width <= 0 || height < 1) {
      return;
    }
    const int32_t centreRow = height / 2;
    const int32_t lowest = height - 1 - centreRow;
    auto put = [&](int32_t x, int32_t y, uint32_t colour) {
      pixels.at(static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)) =
          colour;
    };
    auto marker = [&](int32_t d) {
      return settings.ColouredHighs != 0 ? palette.at(static_cast<size_t>(d)) : 0xFFFFFFFFu;
    };
    for (int32_t x = 0; x < width; ++x) {
      const int32_t bin = binOf(x, width, settings.Enhance != 0);

      // upper half: the marker sinks a row and jumps to the bar's tip; then the bar
      int32_t &up = upperPeaks[static_cast<size_t>(x)];
      up -= 1;
      const int32_t v = record.firstSpectrum[bin];
      const int32_t top = std::max(centreRow - v, 0);
      const int32_t len = centreRow - top;
      if (len > up) {
        up = len;
      }
      up = std::min(up, centreRow); // a peak from a taller frame
      put(x, centreRow - up, marker(up));
      for (int32_t y = top; y < centreRow; ++y) {
        put(x, y, palette.at(static_cast<size_t>(centreRow - y)));
      }

      // lower half: the same, the bar starting on the centre row
      int32_t &down = lowerPeaks[static_cast<size_t>(x)];
      down -= 1;
      const int32_t w = record.secondSpectrum[bin];
      const int32_t bottom = std::min(centreRow + w, height - 1);
      const int32_t depth = bottom - centreRow;
      if (depth > down) {
        down = depth;
      }
      down = std::min(down, lowest); // a peak from a taller frame
      put(x, centreRow + down, marker(down));
      for (int32_t y = centreRow; y < bottom; ++y) {
        put(x, y, palette.at(static_cast<size_t>(y - centreRow)));
      }
    }
  }
};

} // namespace vq::testing
