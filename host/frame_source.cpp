#include "host/frame_source.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "host/analysis.h"

namespace vq::host {

int64_t frameCount(int64_t samples, int32_t sampleRate, int32_t fps) {
  if (samples <= 0 || sampleRate <= 0 || fps <= 0) {
    return 0;
  }
  // ceil(samples * fps / rate) in integers: exact for any length a file can have.
  return (samples * fps + sampleRate - 1) / sampleRate;
}

int64_t blockCentre(int64_t frame, int32_t sampleRate, int32_t fps, double offsetMs) {
  // round(frame * rate / fps), halves rounding up, in integers; then the offset in samples.
  const int64_t atFrame = (2 * frame * sampleRate + fps) / (2 * static_cast<int64_t>(fps));
  const auto offset = static_cast<int64_t>(std::llround(offsetMs * sampleRate / 1000.0));
  return atFrame + offset;
}

FrameSource::FrameSource(const AudioClip &clip, int32_t fps, double offsetMs)
    : clip_(clip), fps_(fps), offsetMs_(offsetMs),
      frameCount_(host::frameCount(clip.sampleCount(), clip.sampleRate, fps)) {}

void FrameSource::block(int64_t frame, std::span<float> left, std::span<float> right) const {
  const int64_t first = blockCentre(frame, clip_.sampleRate, fps_, offsetMs_) - kWindowSize / 2;
  const int64_t total = clip_.sampleCount();
  const auto copyChannel = [&](const std::vector<float> &samples, std::span<float> out) {
    for (size_t n = 0; n < out.size(); ++n) {
      const int64_t at = first + static_cast<int64_t>(n);
      out[n] = (at >= 0 && at < total) ? samples[static_cast<size_t>(at)] : 0.0f;
    }
  };
  copyChannel(clip_.left, left);
  copyChannel(clip_.right, right);
}

} // namespace vq::host
