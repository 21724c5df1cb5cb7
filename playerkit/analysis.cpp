#include "playerkit/analysis.h"

#include <algorithm>
#include <cmath>

namespace vq::host {
namespace {

// |X[k]| of a centred sine of amplitude 1 through the Hann window.
constexpr double kFullScaleMagnitude = static_cast<double>(kWindowSize) / 4.0;
constexpr double kMaxByte = 255.0;

} // namespace

uint8_t levelByte(double magnitude, DbScale scale) {
  if (!(magnitude > 0.0)) {
    return 0; // silence (and anything that is not a number) draws no bar
  }
  const double level = 20.0 * std::log10(magnitude / kFullScaleMagnitude);
  const double top = std::clamp(static_cast<double>(scale.longestBar), 0.0, kMaxByte);
  const double scaled = top * (level - scale.floorDb) / (scale.ceilingDb - scale.floorDb);
  return static_cast<uint8_t>(std::clamp(std::round(scaled), 0.0, top));
}

} // namespace vq::host
