// The analysis records of a sound for a render, streamed: the sound (or the section of it that
// the options name) is read once to its end to count and measure it (so the frame count is
// checked against --max-frames and said before the render starts, and the loudness places the
// decibel window), then once more through a FrameAnalyser as the frames are asked for, from the
// frames before a section's start that its first frame's peak markers need (section.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/analysis/record_source.h"
#include "host/render/render_options.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/loudness.h"
#include "playerkit/sample_source.h"

namespace vq::host {

struct SoundInput {
  std::string name; // for messages
  // Opens the sound from its start (the options' section is cut from it); called twice.
  std::function<std::unique_ptr<SampleSource>()> open;
};

class AnalysisRecords final : public RecordSource {
public:
  // Throws a UsageError if the sound makes more than options.maxFrames frames, a HostError if
  // it holds no samples or cannot be read.
  AnalysisRecords(const SoundInput &sound, const RenderOptions &options);
  ~AnalysisRecords() override;

  int64_t frameCount() const override { return frames_; }
  int64_t firstFrame() const override { return firstFrame_; }
  void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) override;
  // The seconds the second reading has spent decoding so far.
  double decodeSeconds() const override;

  // What the first reading found, and the analysis the records are made with.
  const SoundSummary &summary() const { return summary_; }
  const AnalysisSettings &settings() const { return settings_; }

private:
  class TimedSource;
  int64_t frames_ = 0;
  int64_t firstFrame_ = 0;
  SoundSummary summary_;
  AnalysisSettings settings_;
  std::unique_ptr<TimedSource> source_;
  std::unique_ptr<FrameAnalyser> analyser_;
};

} // namespace vq::host
