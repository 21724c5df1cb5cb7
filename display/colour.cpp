#include "display/colour.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vq {

namespace {

constexpr double kNoHue = -1.0;
constexpr uint32_t kOpaque = 0xFF000000u;

// floor(hue) as a sector number. Hues beyond the range of int32 (only reachable through a
// hugely negative MaxHue) are already whole numbers in float32; they are treated as sector 0,
// which keeps every component inside 0..1 for the usual saturation and value.
int32_t sectorOf(double flooredHue) noexcept {
  constexpr double kLowest = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kHighest = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (flooredHue < kLowest || flooredHue > kHighest) {
    return 0;
  }
  return static_cast<int32_t>(flooredHue);
}

} // namespace

Rgb hsvToRgb(float hue, float saturation, float value) noexcept {
  if (static_cast<double>(hue) == kNoHue || std::isnan(hue)) {
    return {value, value, value};
  }
  const double flooredHue = std::floor(static_cast<double>(hue));
  const int32_t sector = sectorOf(flooredHue);
  // The fractional part of a float32 is itself exact in float32; rounding keeps that explicit.
  float fraction = static_cast<float>(static_cast<double>(hue) - flooredHue);
  if (sector % 2 == 0) {
    fraction = static_cast<float>(1.0 - static_cast<double>(fraction));
  }
  const double v = static_cast<double>(value);
  const double s = static_cast<double>(saturation);
  const float m = static_cast<float>(v * (1.0 - s));
  const float n = static_cast<float>(v * (1.0 - s * static_cast<double>(fraction)));
  switch (sector) {
  case 1:
    return {n, value, m};
  case 2:
    return {m, value, n};
  case 3:
    return {m, n, value};
  case 4:
    return {n, m, value};
  case 5:
    return {value, m, n};
  default: // 0, 6, negative or above 6
    return {value, n, m};
  }
}

uint8_t componentByte(float component) noexcept {
  const double scaled = std::trunc(static_cast<double>(component) * 255.0);
  // Inside 0..1 the product is already a byte. Outside it the reduction mod 256 is done on a
  // 64-bit integer, so no conversion can overflow; values that do not fit (or NaN) give 0.
  constexpr double kLimit = 9.0e18;
  if (!(scaled > -kLimit && scaled < kLimit)) {
    return 0;
  }
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)) & 0xFFu);
}

uint32_t packPixel(uint8_t red, uint8_t green, uint8_t blue, bool inverted) noexcept {
  const uint32_t high = inverted ? blue : red;
  const uint32_t low = inverted ? red : blue;
  return kOpaque | (high << 16) | (static_cast<uint32_t>(green) << 8) | low;
}

} // namespace vq
