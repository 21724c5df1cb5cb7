// Bringing loaded settings into their ranges.
#pragma once

#include "module/velquorandine.h"

namespace vq {

// The bounds loading holds the real-valued settings to.
inline constexpr float kLowestHue = 0.0f;
inline constexpr float kHighestHue = 6.0f; // one full turn of the colour circle, in sextants
inline constexpr float kLowestLevel = 0.0f;
inline constexpr float kHighestLevel = 1.0f;

// The seven steps, in this order:
//   1. MinHue not >= 0 (negative or NaN) becomes 0.
//   2. MaxHue > 6 becomes 6.
//   3. MinHue > MaxHue becomes MaxHue (so a negative MaxHue pulls MinHue below 0 with it).
//   4. Brightness not >= 0 becomes 0.
//   5. Brightness > 1 becomes 1.
//   6. Saturation not >= 0 becomes 0.
//   7. Saturation > 1 becomes 1.
// MaxHue has no lower bound and the integers are left as they are. Infinities go through the same
// comparisons. A NaN MinHue, Brightness or Saturation fails its "not >= 0" test and becomes 0; a
// NaN MaxHue passes every step unchanged (parsing never produces a NaN).
void clampSettings(Settings &settings) noexcept;

} // namespace vq
