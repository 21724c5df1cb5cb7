#include "host/render/analysis_records.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "host/analysis/render_plan.h"
#include "host/common/stop_signals.h"
#include "playerkit/host_error.h"
#include "playerkit/level_window.h"
#include "playerkit/loudness.h"
#include "playerkit/section_source.h"

namespace vq::host {

// A source that keeps the time its reads take.
class AnalysisRecords::TimedSource final : public SampleSource {
public:
  explicit TimedSource(std::unique_ptr<SampleSource> inner) : inner_(std::move(inner)) {}
  int32_t sampleRate() const override { return inner_->sampleRate(); }
  bool read(std::vector<float> &left, std::vector<float> &right) override {
    const auto start = std::chrono::steady_clock::now();
    const bool more = inner_->read(left, right);
    // steady_clock never runs backwards, so a change of the system time cannot spoil the sum.
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return more;
  }
  double seconds() const { return seconds_; }

private:
  std::unique_ptr<SampleSource> inner_;
  double seconds_ = 0.0;
};

// Defined here because deleting a TimedSource needs the complete class, which the header only
// declares.
AnalysisRecords::~AnalysisRecords() = default;

double AnalysisRecords::decodeSeconds() const { return source_ ? source_->seconds() : 0.0; }

AnalysisRecords::AnalysisRecords(const SoundInput &sound, const RenderOptions &options) {
  const Section &section = options.section;
  SoundSummary summary;
  {
    const std::unique_ptr<SampleSource> first = sectionOf(sound.open(), section);
    // Ctrl-C stops the first reading too: nothing has been written yet.
    summary = summarise(*first, [] {
      if (const int signal = stopSignal()) {
        throw Stopped(signal, "stopped by " + signalName(signal) + " before the render began");
      }
    });
  }
  if (summary.samples == 0) {
    if (section.startSeconds > 0.0) {
      throw UsageError("--start: " + clockText(section.startSeconds) + " is past the end of " +
                       sound.name);
    }
    throw HostError(sound.name + " holds no samples");
  }
  frames_ = framesOf(summary.samples, summary.sampleRate, options.fps);
  checkFrameLimit(frames_, options.fps, options.maxFrames, "");

  AnalysisSettings analysis{
      options.fps, options.offsetMs, options.bands,
      placeLevelWindow(summary.loudnessLufs, options.levels, drawingSizeOf(options).height)};
  analysis.startSample = sectionStartSample(section);
  if (!options.quiet) {
    announce(sectionName(sound.name, section), summary, analysis, frames_);
  }
  summary_ = summary;
  settings_ = analysis;

  // The second reading begins early enough for the first frame drawn: a section's first frame
  // is preceded by the frames its peak markers need, whose blocks reach back half a long block
  // (and a little more, for the resampler to settle), shifted by the offset.
  firstFrame_ = firstHistoryFrame(0, -framesBeforeStart(section, options.fps), options.keepPixels);
  constexpr int64_t kSettle = 64;
  const int64_t needed = analysis.startSample + frameStart(firstFrame_, options.fps) +
                         std::llround(options.offsetMs * kAnalysisRate / 1000.0) -
                         kLongWindowSize / 2 - kSettle;
  std::unique_ptr<SampleSource> second = sound.open();
  const ReadStart start = readStartFor(needed, second->sampleRate());
  SampleRange range = sectionSamples(section, second->sampleRate());
  range.first = start.sourceSample;
  source_ =
      std::make_unique<TimedSource>(std::make_unique<SectionSource>(std::move(second), range));
  analyser_ = std::make_unique<FrameAnalyser>(*source_, analysis, start.analysisSample);
}

void AnalysisRecords::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  analyser_->record(frame, out);
}

} // namespace vq::host
