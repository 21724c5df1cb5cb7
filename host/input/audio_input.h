// A sound held in memory: the demo's signal.
#pragma once

#include <cstdint>
#include <vector>

namespace vq::host {

// An audio signal in memory: the left and right channel, one float (-1 .. 1) per sample frame.
// A mono signal has the same samples in both.
struct AudioClip {
  int32_t sampleRate = 0;
  std::vector<float> left;
  std::vector<float> right;

  int64_t sampleCount() const { return static_cast<int64_t>(left.size()); }
  double seconds() const {
    return sampleRate > 0 ? static_cast<double>(left.size()) / sampleRate : 0.0;
  }
};

} // namespace vq::host
