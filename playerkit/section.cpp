#include "playerkit/section.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "playerkit/spectrum.h"

namespace vq::host {

int64_t firstHistoryFrame(int64_t target, int64_t earliest, bool keepPixels) {
  return keepPixels ? earliest : std::max(earliest, target - kPeakHistoryFrames);
}

SampleRange sectionSamples(const Section &section, int32_t rate) {
  SampleRange range;
  range.first = std::llround(section.startSeconds * rate);
  if (section.durationSeconds.has_value()) {
    // At least one sample: a duration given is more than 0.
    range.end = range.first + std::max<int64_t>(1, std::llround(*section.durationSeconds * rate));
  }
  return range;
}

int64_t sectionStartSample(const Section &section) {
  return std::llround(section.startSeconds * kAnalysisRate);
}

int64_t framesBeforeStart(const Section &section, FrameRate fps) {
  // The nudge keeps a start typed in decimals (0.7 s at 30 fps is 20.999... in binary) on the
  // frame it names.
  constexpr double kNudge = 1e-9;
  return static_cast<int64_t>(std::ceil(section.startSeconds * fps.perSecond() - kNudge));
}

ReadStart readStartFor(int64_t needed, int32_t sourceRate) {
  if (needed <= 0) {
    return {};
  }
  // Whole samples at both rates fall every 1 / gcd(rates) seconds.
  const int64_t common = std::gcd(static_cast<int64_t>(sourceRate), int64_t{kAnalysisRate});
  const int64_t analysisStep = kAnalysisRate / common;
  const int64_t steps = needed / analysisStep;
  return {steps * (sourceRate / common), steps * analysisStep};
}

} // namespace vq::host
