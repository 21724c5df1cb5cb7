// The built-in demo: a synthetic stereo piece that shows off the analyser with no input file.
//
// About 24 seconds at 44.1 kHz, in five parts with a different signal left and right:
//   0 - 5 s    sine sweeps, low to high on the left, high to low on the right
//   5 - 10 s   four chords (C, A minor, F, G) with a plucked envelope, brighter on the right
//   10 - 12 s  silence, so the peak markers can be seen sinking
//   12 - 18 s  a drum pattern at 120 beats a minute: kick and bass left, snare and hi-hat right
//   18 - 24 s  all together: an arpeggio left, a chord pad right, the drums in both, fading out
// Deterministic: the noise comes from a fixed-seed generator, so every run makes the same
// samples.
#pragma once

#include <cstdint>

#include "host/input/audio_input.h"

namespace vq::host {

inline constexpr int32_t kDemoSampleRate = 44100;
inline constexpr double kDemoSeconds = 24.0;

AudioClip makeDemoSignal();

} // namespace vq::host
