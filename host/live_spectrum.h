// The live window's analysis: the record for the sound around one sample position.
//
// The window asks for the sound being heard at the moment, which jumps about (seeking, pausing,
// skipped frames), so this takes any position in any order. It is the window's only way into
// the analysis: one call per frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/analysis.h"
#include "host/audio_input.h"
#include "module/velquorandine.h"

namespace vq::host {

class LiveSpectrum {
public:
  // Keeps a reference to `clip`, which must outlive this.
  LiveSpectrum(const AudioClip &clip, DbScale scale);

  // Fills `record` from the kWindowSize samples per channel centred on sample `centre` (the
  // samples centre - kWindowSize / 2 .. centre + kWindowSize / 2 - 1); samples outside the clip
  // count as silence.
  void recordAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record);

private:
  const AudioClip &clip_;
  SpectrumAnalyser analyser_;
  std::vector<float> left_;
  std::vector<float> right_;
};

} // namespace vq::host
