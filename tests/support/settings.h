// Comparing settings in the settings tests: bit for bit, NaN equal to NaN, and shown exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "module/velquorandine.h"

namespace vq::testing {

// The bits of `from` as a `To` of the same size: std::bit_cast, which the C++ library of the
// WebAssembly build lacks.
template <typename To, typename From> To bitCast(const From &from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// Same value and sign, or both NaN.
inline bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bitCast<uint64_t>(a) == bitCast<uint64_t>(b);
}
inline bool sameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || bitCast<uint32_t>(a) == bitCast<uint32_t>(b);
}

inline bool sameSettings(const Settings &a, const Settings &b) {
  return a.Inverted == b.Inverted && a.Enhance == b.Enhance && a.ColouredHighs == b.ColouredHighs &&
         sameFloat(a.MinHue, b.MinHue) && sameFloat(a.MaxHue, b.MaxHue) &&
         sameFloat(a.Brightness, b.Brightness) && sameFloat(a.Saturation, b.Saturation);
}

inline std::string describe(const Settings &s) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{Inverted %d, Enhance %d, ColouredHighs %d, MinHue %a, MaxHue %a, Brightness %a, "
                "Saturation %a}",
                s.Inverted, s.Enhance, s.ColouredHighs, static_cast<double>(s.MinHue),
                static_cast<double>(s.MaxHue), static_cast<double>(s.Brightness),
                static_cast<double>(s.Saturation));
  return text;
}

} // namespace vq::testing
