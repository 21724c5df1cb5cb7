#include "host/analysis/live_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vq::host {
namespace {

// A new run of the log analyser starts this long before the position, so that its longest
// block has sound on both sides; and a jump ahead of more than kRestartAhead starts it anew
// rather than reading through.
constexpr double kLeadInSeconds = 2.0 * kLongWindowSize / kAnalysisRate;
constexpr double kRestartAheadSeconds = 1.0;

} // namespace

LiveSpectrum::LiveSpectrum(const SampleRing &ring, DbScale scale, Bands bands)
    : ring_(ring), scale_(scale), bands_(bands), analyser_(scale),
      left_(static_cast<size_t>(kWindowSize)), right_(static_cast<size_t>(kWindowSize)) {}

LiveSpectrum::~LiveSpectrum() = default;

void LiveSpectrum::setScale(DbScale scale) {
  scale_ = scale;
  analyser_.setScale(scale);
  if (frames_) {
    frames_->setScale(scale);
  }
}

void LiveSpectrum::recordAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  if (bands_ == Bands::Linear) {
    linearAt(centre, record);
  } else {
    logAt(centre, record);
  }
}

void LiveSpectrum::linearAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  ring_.copy(centre - kWindowSize / 2, left_, right_);
  analyser_.analyse(left_, right_, record);
}

void LiveSpectrum::logAt(int64_t centre, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  const double rate = ring_.sampleRate();
  // The grid frame whose first block is centred nearest the position.
  const auto frameOf = [&](int64_t start) {
    return std::llround(static_cast<double>(centre - start) / rate * kLiveGridFps);
  };
  const bool behind = frames_ && frameOf(start_) < lastFrame_;
  const bool farAhead = frames_ && static_cast<double>(frameOf(start_) - lastFrame_) >
                                       kRestartAheadSeconds * kLiveGridFps;
  if (!frames_ || behind || farAhead) {
    start_ = std::max<int64_t>(0, centre - std::llround(kLeadInSeconds * rate));
    source_ = std::make_unique<RingReader>(ring_, start_);
    frames_ = std::make_unique<FrameAnalyser>(
        *source_, AnalysisSettings{FrameRate{kLiveGridFps, 1}, 0.0, Bands::Log, scale_});
    lastFrame_ = -1;
  }
  const int64_t frame = std::max<int64_t>(0, frameOf(start_));
  if (frame > lastFrame_) {
    frames_->record(frame, last_);
    lastFrame_ = frame;
  }
  std::copy(last_.begin(), last_.end(), record.begin());
}

} // namespace vq::host
