// Frames per second as an exact ratio, so broadcast rates such as 30000/1001 stay exact: frame k
// starts at k * denominator / numerator seconds.
#pragma once

#include <cstdint>

namespace vq::host {

struct FrameRate {
  int32_t numerator = 30;  // frames ...
  int32_t denominator = 1; // ... per this many seconds; both positive

  double perSecond() const { return static_cast<double>(numerator) / denominator; }
};

} // namespace vq::host
