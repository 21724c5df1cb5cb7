// The loudness of a whole sound (EBU R 128, measured by libebur128), and the decibel window that
// it places: a quiet recording and a loud master both fill the picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "playerkit/analysis.h"
#include "playerkit/sample_source.h"

namespace vq::host {

struct SoundSummary {
  int64_t samples = 0; // per channel, at the source's rate
  int32_t sampleRate = 0;
  // Integrated loudness in LUFS; none for silence, or a rate libebur128 does not take.
  std::optional<double> loudnessLufs;
  double peak = 0.0; // the largest sample magnitude
};

// Reads `source` to its end, calling `between` (if set) after each block, which may throw to
// stop. Throws what the source throws.
SoundSummary summarise(SampleSource &source, const std::function<void()> &between = {});

// The window for a sound of this summary: the ceiling kCeilingAboveLoudness dB above its
// integrated loudness and the floor kWindowSpan dB below the ceiling, so that one pixel of bar
// stands for the same step in dB on every sound. Without a loudness, the fixed DbScale{}.
inline constexpr double kCeilingAboveLoudness = 5.0;
inline constexpr double kWindowSpan = 60.0;
DbScale scaleFor(const SoundSummary &summary);

// The window placed around a loudness of `lufs`, as above.
DbScale scaleAround(double lufs);

} // namespace vq::host
