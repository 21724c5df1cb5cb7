#include "host/analysis/live_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace vq::host {
namespace {

// A new run of the analyser starts at least this many grid frames before the position, so that
// its longest block has sound on both sides (2 x kLongWindowSize samples, 92.9 ms, in whole
// frames); and a jump ahead of more than kRestartAhead starts it anew rather than reading through.
constexpr int64_t kLeadInFrames =
    (2 * kLongWindowSize * kLiveGridFps + kAnalysisRate - 1) / kAnalysisRate;
constexpr double kRestartAheadSeconds = 1.0;

// A run starts on a grid frame that is a whole number of the sound's samples and of analysis
// samples from its start: every 1 / gcd(rate, 100) s (10 ms at 44.1 and 48 kHz). So its frames
// fall on the frames of one grid over the whole sound, whose frame f is centred on analysis
// sample round(f * kAnalysisRate / kLiveGridFps), wherever the run started.
int64_t runPeriod(int32_t rate) { return std::gcd(int64_t{rate}, int64_t{100}); }

} // namespace

LiveSpectrum::LiveSpectrum(const SampleRing &ring, DbScale scale, Bands bands)
    : ring_(ring), scale_(scale), bands_(bands) {}

LiveSpectrum::~LiveSpectrum() = default;

void LiveSpectrum::setScale(DbScale scale) {
  scale_ = scale;
  if (frames_) {
    frames_->setScale(scale);
  }
}

void LiveSpectrum::recordAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  const int32_t rate = ring_.sampleRate();
  // The grid frame nearest the position, and where it lies in the run.
  const int64_t target = std::max<int64_t>(
      0, std::llround(static_cast<double>(centre) * kLiveGridFps / static_cast<double>(rate)));
  const bool behind = frames_ && target - firstFrame_ < lastFrame_;
  const bool farAhead = frames_ && static_cast<double>(target - firstFrame_ - lastFrame_) >
                                       kRestartAheadSeconds * kLiveGridFps;
  if (!frames_ || behind || farAhead) {
    const int64_t periods = runPeriod(rate);
    const int64_t framesPerRun = kLiveGridFps / periods;
    firstFrame_ = std::max<int64_t>(0, target - kLeadInFrames) / framesPerRun * framesPerRun;
    const int64_t start = firstFrame_ / framesPerRun * (rate / periods);
    source_ = std::make_unique<RingReader>(ring_, start);
    frames_ = std::make_unique<FrameAnalyser>(
        *source_, AnalysisSettings{FrameRate{kLiveGridFps, 1}, 0.0, bands_, scale_});
    lastFrame_ = -1;
  }
  if (const int64_t frame = target - firstFrame_; frame > lastFrame_) {
    frames_->record(frame, last_);
    lastFrame_ = frame;
  }
  std::copy(last_.begin(), last_.end(), record.begin());
}

} // namespace vq::host
