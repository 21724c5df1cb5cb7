#include "gst/stream_analysis.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "host/input/audio_input.h"
#include "host/input/clip_source.h"
#include "playerkit/host_error.h"

namespace vq::gst {

static_assert(kLeadSamples >= host::kLongWindowSize / 2, "the lead covers half a long block");
static_assert(kLeadSamples * 1000 == static_cast<int64_t>(kLeadMs) * host::kAnalysisRate,
              "the lead is a whole number of milliseconds");

int64_t lookaheadSamples(host::Bands bands) {
  return (bands == host::Bands::Log ? host::kLongWindowSize : host::kWindowSize) / 2;
}

StreamAnalysis::StreamAnalysis(host::Bands bands, host::Levels levels)
    : bands_(bands), levels_(levels) {}

void StreamAnalysis::reset() {
  follower_.reset();
  left_.clear();
  right_.clear();
  start_ = 0;
  lastEnd_ = -1;
}

void StreamAnalysis::keep(int64_t position, std::span<const float> interleaved, int channels) {
  const auto frames = static_cast<int64_t>(interleaved.size()) / channels;
  const int64_t end = start_ + static_cast<int64_t>(left_.size());
  // A jump back or a gap: what is kept no longer leads up to this frame.
  if (left_.empty() || position < start_ || position > end) {
    reset();
    start_ = position;
  }
  // Append what is new: the frames of one GstAudioVisualizer call overlap the previous call's.
  const auto had = left_.size();
  for (int64_t i = start_ + static_cast<int64_t>(had) - position; i < frames; ++i) {
    const float *sample = interleaved.data() + i * channels;
    left_.push_back(sample[0]);
    right_.push_back(sample[channels > 1 ? 1 : 0]);
  }
  follower_.add(std::span<const float>(left_).subspan(had),
                std::span<const float>(right_).subspan(had));
  // Let go of what no later frame reaches back to.
  const int64_t drop =
      std::clamp<int64_t>(position - kLeadSamples - start_, 0, static_cast<int64_t>(left_.size()));
  left_.erase(left_.begin(), left_.begin() + drop);
  right_.erase(right_.begin(), right_.begin() + drop);
  start_ += drop;
}

void StreamAnalysis::record(int64_t position, int64_t frameSamples,
                            std::span<const float> interleaved, int channels, int32_t frameHeight,
                            std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  channels = std::max(channels, 1);
  const auto given = static_cast<int64_t>(interleaved.size()) / channels;
  if (given <= 0 || frameSamples <= 0) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return;
  }
  keep(position, interleaved, channels);

  // The frame's interval, from where the last frame ended if that left a gap before this one.
  const int64_t start = lastEnd_ >= start_ && lastEnd_ < position ? lastEnd_ : position;
  const int64_t length = position + frameSamples - start;
  lastEnd_ = position + frameSamples;

  // The interval with kLeadSamples before it and what there is after it, as a clip; what came
  // before the kept samples (the stream's start) is silence.
  host::AudioClip clip;
  clip.sampleRate = host::kAnalysisRate;
  const int64_t first = start - kLeadSamples;
  const int64_t end = position + given;
  clip.left.assign(static_cast<size_t>(end - first), 0.0f);
  clip.right.assign(clip.left.size(), 0.0f);
  for (int64_t at = std::max(first, start_); at < end; ++at) {
    clip.left[static_cast<size_t>(at - first)] = left_[static_cast<size_t>(at - start_)];
    clip.right[static_cast<size_t>(at - first)] = right_[static_cast<size_t>(at - start_)];
  }

  // Frame 0 of a frame rate whose frames are `length` samples long, kLeadMs into the clip.
  const auto divisor = std::gcd(static_cast<int64_t>(host::kAnalysisRate), length);
  const host::FrameRate rate(static_cast<int32_t>(host::kAnalysisRate / divisor),
                             static_cast<int32_t>(length / divisor));
  try {
    scale_ = host::placeLevelWindow(follower_.levelLufs(), levels_, frameHeight);
  } catch (const host::UsageError &error) {
    // Crossed: the window stays as it was.
    if (warning_.empty()) {
      warning_ = error.what();
    }
  }
  host::ClipSource source(clip);
  host::FrameAnalyser analyser(source, host::AnalysisSettings{rate, kLeadMs, bands_, scale_});
  analyser.record(0, out);
}

std::string StreamAnalysis::takeWarning() { return std::exchange(warning_, std::string()); }

} // namespace vq::gst
