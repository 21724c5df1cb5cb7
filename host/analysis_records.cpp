/*
 * Reads a sound twice: once whole to measure its length and loudness, then again, frame by frame,
 * to make the records. The constructor does all the settling and checking, so by the time the
 * second reading is opened the frame count and the level window are fixed. After that, record()
 * only passes each request on to the analyser.
 */
#include "host/analysis_records.h"

#include "host/host_error.h"
#include "host/loudness.h"
#include "host/number_text.h"
#include "host/render_plan.h"
#include "host/stop_signals.h"

namespace vq::host {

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

  AnalysisSettings analysis{options.fps, options.offsetMs, options.bands, scaleFor(summary)};
  if (options.floorGiven) {
    analysis.scale.floorDb = options.scale.floorDb;
  }
  if (options.ceilingGiven) {
    analysis.scale.ceilingDb = options.scale.ceilingDb;
  }
  // Checked after the overrides, because one level given by hand can cross the other placed by the
  // loudness: a floor of -10 against a measured ceiling of -15 is refused here.
  if (!(analysis.scale.floorDb < analysis.scale.ceilingDb)) {
    throw UsageError("--db-floor/--db-ceiling: the floor " + numberText(analysis.scale.floorDb) +
                     " dB is not below the ceiling " + numberText(analysis.scale.ceilingDb) +
                     " dB (placed by the loudness where not given)");
  }
  if (!options.quiet) {
    announce(sound.name, summary, analysis, frames_);
  }
  source_ = sound.open();
  analyser_ = std::make_unique<FrameAnalyser>(*source_, analysis);
}

void AnalysisRecords::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  analyser_->record(frame, out);
}

} // namespace vq::host
