// The ranges and limits of the values that front ends take from people, each declared once: the
// command line's options and the GStreamer element's properties read them from here, and so do
// their messages, so that both take exactly the same values and say so in the same words.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace vq::host {

// The values from `lowest` to `highest`, both included; a lowest of -infinity is no lower bound.
struct ValueRange {
  double lowest;
  double highest;

  // NaN lies outside every range.
  constexpr bool holds(double value) const { return value >= lowest && value <= highest; }
};

// The range as messages and help texts write it: "0 to 6", "-200 to 40", or "at most 6" without a
// lower bound.
std::string rangeText(const ValueRange &range);

// The most pixels across or down a picture, the module's frame and a picture scaled up from it
// alike: 8192 x 8192 words are 256 MiB.
inline constexpr int32_t kMaxDimension = 8192;
inline constexpr ValueRange kDimensionRange{1.0, kMaxDimension};

// The levels an end of the decibel window may be set to, in dB relative to a full-scale sine:
// far below the quietest sound 32-bit samples hold, and above the loudest with room to spare for
// a ceiling set over clipped sound.
inline constexpr ValueRange kLevelRange{-200.0, 40.0};

// The values loading keeps of the real-valued setting in row `row` of kSettingsTable, from the
// bounds the clamp holds them to (settings/clamp.h): MinHue 0 to 6, MaxHue at most 6 (it has no
// lower bound; below MinHue it pulls MinHue down with it), Brightness and Saturation 0 to 1. A
// row of an on/off setting, or no row, gives the range of every number.
ValueRange settingBounds(int row);

inline constexpr ValueRange kEveryNumber{-std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::infinity()};

} // namespace vq::host
