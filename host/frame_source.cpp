/*
 * Maps video frames to sample positions and cuts the block around each one from a clip held in
 * memory. The constructor works out the frame count once; block() gets its centre from
 * blockCentre() and keeps nothing between calls, so frames can be taken in any order. The clip is
 * held by reference and must outlive the source.
 */
#include "host/frame_source.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "host/analysis.h"

namespace vq::host {

int64_t frameCount(int64_t samples, int32_t sampleRate, FrameRate fps) {
  if (samples <= 0 || sampleRate <= 0 || fps.numerator <= 0 || fps.denominator <= 0) {
    return 0;
  }
  // ceil(samples * fps / rate) in integers: exact for any length a file can have.
  const auto perFrame = static_cast<__int128>(sampleRate) * fps.denominator;
  // For 1001 samples at 1000 Hz and 10 fps this is (10010 + 999) / 1000 = 11 frames.
  return static_cast<int64_t>((samples * static_cast<__int128>(fps.numerator) + perFrame - 1) /
                              perFrame);
}

int64_t blockCentre(int64_t frame, int32_t sampleRate, FrameRate fps, double offsetMs) {
  // round(frame * rate / fps), halves rounding up, in integers; then the offset in samples.
  const auto twice = 2 * static_cast<__int128>(frame) * sampleRate * fps.denominator;
  const auto atFrame = static_cast<int64_t>((twice + fps.numerator) / (2 * fps.numerator));
  // Rounded apart from the frame's time, so the offset shifts every frame by the same whole number
  // of samples.
  const auto offset = static_cast<int64_t>(std::llround(offsetMs * sampleRate / 1000.0));
  return atFrame + offset;
}

FrameSource::FrameSource(const AudioClip &clip, FrameRate fps, double offsetMs)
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
