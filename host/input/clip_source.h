// A sample source over a sound held in memory (the demo's signal, tests).
#pragma once

#include <algorithm>
#include <cstddef>

#include "host/input/audio_input.h"
#include "playerkit/sample_source.h"

namespace vq::host {

class ClipSource final : public SampleSource {
public:
  // Reads from sample `start` on (the live window starts again after a seek).
  explicit ClipSource(const AudioClip &clip, size_t block = 4096, size_t start = 0)
      : clip_(clip), block_(block), at_(std::min(start, clip.left.size())) {}

  int32_t sampleRate() const override { return clip_.sampleRate; }

  bool read(std::vector<float> &left, std::vector<float> &right) override {
    const size_t count = std::min(block_, clip_.left.size() - at_);
    left.assign(clip_.left.begin() + static_cast<std::ptrdiff_t>(at_),
                clip_.left.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    right.assign(clip_.right.begin() + static_cast<std::ptrdiff_t>(at_),
                 clip_.right.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return count > 0;
  }

  bool skipTo(int64_t sample) override {
    at_ = std::min(static_cast<size_t>(std::max<int64_t>(0, sample)), clip_.left.size());
    return true;
  }

private:
  const AudioClip &clip_;
  size_t block_;
  size_t at_;
};

} // namespace vq::host
