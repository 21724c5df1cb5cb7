/*
 * Copies the window of samples around a position out of the clip and has the analyser turn it into
 * a record; the two buffers are reused between calls.
 */
#include "host/live_spectrum.h"

#include <cstddef>

namespace vq::host {

LiveSpectrum::LiveSpectrum(const AudioClip &clip, DbScale scale)
    : clip_(clip), analyser_(scale), left_(static_cast<size_t>(kWindowSize)),
      right_(static_cast<size_t>(kWindowSize)) {}

void LiveSpectrum::recordAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  // The start may be negative: at centre 0 the first half of the window is silence.
  const int64_t first = centre - kWindowSize / 2;
  const int64_t total = clip_.sampleCount();
  for (size_t n = 0; n < left_.size(); ++n) {
    const int64_t at = first + static_cast<int64_t>(n);
    const bool inside = at >= 0 && at < total;
    left_[n] = inside ? clip_.left[static_cast<size_t>(at)] : 0.0f;
    right_[n] = inside ? clip_.right[static_cast<size_t>(at)] : 0.0f;
  }
  analyser_.analyse(left_, right_, record);
}

} // namespace vq::host
