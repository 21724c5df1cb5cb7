// Frames per second as an exact ratio, so broadcast rates such as 30000/1001 stay exact: frame k
// starts at k * denominator / numerator seconds.
//
// The text of --fps is read by one rule:
//   N            whole frames per second: 30 is 30/1
//   N/D          a ratio of two whole numbers: 30000/1001, reduced to lowest terms
//   N.DDD        a decimal. With two or more decimals, a value that is M * 1000 / 1001 rounded to
//                the digits given, for a whole M, names that rate (the rates of NTSC video:
//                23.976 is 24000/1001, 29.97 is 30000/1001, 59.94 is 60000/1001); any other
//                decimal is the exact ratio of its digits (12.5 is 25/2, 29.9 is 299/10).
#pragma once

#include <cstdint>
#include <string>

namespace vq::host {

struct FrameRate {
  int32_t numerator = 30;  // frames ...
  int32_t denominator = 1; // ... per this many seconds; both positive, in lowest terms

  FrameRate() = default;
  // Whole frames per second converts silently, as in FrameRate rate = 25.
  FrameRate(int32_t framesPerSecond, int32_t seconds = 1) // NOLINT(google-explicit-constructor)
      : numerator(framesPerSecond), denominator(seconds) {}

  double perSecond() const { return static_cast<double>(numerator) / denominator; }
  bool operator==(const FrameRate &) const = default;
};

// Limits of --fps: more than this many frames per second is refused, and so is a rate below
// one frame in kMinFrameSeconds seconds; a denominator above kMaxRateDenominator is refused.
inline constexpr int32_t kMaxFps = 240;
inline constexpr int32_t kMinFrameSeconds = 10;
inline constexpr int32_t kMaxRateDenominator = 1000000;

// Reads --fps by the rule above. Throws a UsageError naming --fps and the rule's forms.
FrameRate parseFrameRate(const std::string &text);

// "30", "30000/1001": the form that ffmpeg and the parser read back.
std::string frameRateText(FrameRate rate);

} // namespace vq::host
