// The seam between the input side (audio in, analysis) and the rest of the render: one object
// that hands out the analysis record of frame k, for k in increasing order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/analysis.h"
#include "host/audio_input.h"
#include "host/frame_rate.h"
#include "host/frame_source.h"
#include "module/velquorandine.h"

namespace vq::host {

class RecordSource {
public:
  virtual ~RecordSource() = default;

  // How many frames the audio has (the frame rule of frame_source.h).
  virtual int64_t frameCount() const = 0;
  // Fills the whole analysis record of frame `frame`. Successive calls ask for increasing
  // frames, possibly with gaps (a single picture needs only its frame's history).
  virtual void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) = 0;
  // Of the time spent in record(), the seconds that went to decoding audio (for --stats).
  virtual double decodeSeconds() const { return 0.0; }
};

// The records of an audio clip held in memory.
class ClipRecords final : public RecordSource {
public:
  ClipRecords(AudioClip clip, FrameRate fps, double offsetMs, DbScale scale);

  int64_t frameCount() const override { return source_.frameCount(); }
  void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) override;

private:
  AudioClip clip_;
  FrameSource source_;
  SpectrumAnalyser analyser_;
  std::vector<float> left_;
  std::vector<float> right_;
};

} // namespace vq::host
