#include "host/render/analysis_records.h"

#include <chrono>
#include <utility>

#include "host/analysis/level_window.h"
#include "host/analysis/loudness.h"
#include "host/analysis/render_plan.h"
#include "host/common/host_error.h"
#include "host/common/stop_signals.h"

namespace vq::host {

// A source that keeps the time its reads take.
class AnalysisRecords::TimedSource final : public SampleSource {
public:
  explicit TimedSource(std::unique_ptr<SampleSource> inner) : inner_(std::move(inner)) {}
  int32_t sampleRate() const override { return inner_->sampleRate(); }
  bool read(std::vector<float> &left, std::vector<float> &right) override {
    const auto start = std::chrono::steady_clock::now();
    const bool more = inner_->read(left, right);
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return more;
  }
  double seconds() const { return seconds_; }

private:
  std::unique_ptr<SampleSource> inner_;
  double seconds_ = 0.0;
};

AnalysisRecords::~AnalysisRecords() = default;

double AnalysisRecords::decodeSeconds() const { return source_ ? source_->seconds() : 0.0; }

AnalysisRecords::AnalysisRecords(const SoundInput &sound, const RenderOptions &options) {
  SoundSummary summary;
  {
    const std::unique_ptr<SampleSource> first = sound.open();
    // Ctrl-C stops the first reading too: nothing has been written yet.
    summary = summarise(*first, [] {
      if (const int signal = stopSignal()) {
        throw Stopped(signal, "stopped by " + signalName(signal) + " before the render began");
      }
    });
  }
  if (summary.samples == 0) {
    throw HostError(sound.name + " holds no samples");
  }
  frames_ = framesOf(summary.samples, summary.sampleRate, options.fps);
  checkFrameLimit(frames_, options.fps, options.maxFrames, "");

  const AnalysisSettings analysis{
      options.fps, options.offsetMs, options.bands,
      placeLevelWindow(summary.loudnessLufs, options.levels, drawingSizeOf(options).height)};
  if (!options.quiet) {
    announce(sound.name, summary, analysis, frames_);
  }
  summary_ = summary;
  settings_ = analysis;
  source_ = std::make_unique<TimedSource>(sound.open());
  analyser_ = std::make_unique<FrameAnalyser>(*source_, analysis);
}

void AnalysisRecords::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  analyser_->record(frame, out);
}

} // namespace vq::host
