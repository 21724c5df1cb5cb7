// Sounds written out as formulas, for the analysis tests: the same sound at every sample rate.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "host/input/audio_input.h"

namespace vq::host::testing {

// A sound of steady tones and beating tone bursts, all below 20 kHz, written out as a formula so
// that it is the same sound at every sample rate.
inline AudioClip music(int32_t rate, double seconds) {
  AudioClip clip;
  clip.sampleRate = rate;
  const auto samples = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = std::fmod(t, 0.25);
    // a beat every 0.25 s: a 5 ms raised-cosine attack, then an exponential decay
    const double beat = phase < 0.005 ? 0.5 - 0.5 * std::cos(std::numbers::pi * phase / 0.005)
                                      : std::exp(-(phase - 0.005) / 0.04);
    double steady = 0.0;
    for (const double hz : {55.0, 220.0, 880.0, 3520.0, 12000.0}) {
      steady += 0.08 * std::sin(2.0 * std::numbers::pi * hz * t);
    }
    double burst = 0.0;
    for (const double hz : {130.0, 1500.0, 6100.0, 17000.0}) {
      burst += 0.1 * beat * std::sin(2.0 * std::numbers::pi * hz * t);
    }
    clip.left.push_back(static_cast<float>(steady + burst));
    clip.right.push_back(static_cast<float>(0.5 * steady + burst));
  }
  return clip;
}

} // namespace vq::host::testing
