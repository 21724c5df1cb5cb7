/*
 * Measures a whole sound in one pass, block by block, and turns its integrated loudness into a
 * decibel window. Peak and sample count are gathered beside the meter, so they are complete even
 * when libebur128 yields no loudness; scaleFor then returns the default window instead of calling
 * scaleAround.
 */
#include "playerkit/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vq::host {
namespace {

struct MeterCloser {
  void operator()(ebur128_state *state) const noexcept { ebur128_destroy(&state); }
};

} // namespace

SoundSummary summarise(SampleSource &source, const std::function<void()> &between) {
  SoundSummary summary;
  summary.sampleRate = source.sampleRate();
  // libebur128 refuses rates it cannot filter at; the sound is still counted.
  std::unique_ptr<ebur128_state, MeterCloser> meter(
      ebur128_init(2, static_cast<unsigned long>(summary.sampleRate), EBUR128_MODE_I));
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> interleaved;
  while (source.read(left, right)) {
    interleaved.resize(2 * left.size());
    for (size_t i = 0; i < left.size(); ++i) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
      summary.peak = std::max({summary.peak, static_cast<double>(std::fabs(left[i])),
                               static_cast<double>(std::fabs(right[i]))});
    }
    if (meter &&
        ebur128_add_frames_float(meter.get(), interleaved.data(), left.size()) != EBUR128_SUCCESS) {
      // Without the meter the loudness stays unset, rather than describing only the part of the
      // sound before the failure.
      meter.reset();
    }
    summary.samples += static_cast<int64_t>(left.size());
    if (between) {
      between();
    }
  }
  double lufs = 0.0;
  // Silence can read as minus infinity with a success code, so the value itself is checked as
  // well.
  if (meter && ebur128_loudness_global(meter.get(), &lufs) == EBUR128_SUCCESS &&
      std::isfinite(lufs)) {
    summary.loudnessLufs = lufs;
  }
  return summary;
}

DbScale scaleFor(const SoundSummary &summary) {
  if (!summary.loudnessLufs.has_value()) {
    return DbScale{};
  }
  return scaleAround(*summary.loudnessLufs);
}

DbScale scaleAround(double lufs) {
  const double ceiling = lufs + kCeilingAboveLoudness;
  // -14 LUFS gives a ceiling of -9 dB and a floor of -69 dB.
  return DbScale{ceiling - kWindowSpan, ceiling};
}

} // namespace vq::host
