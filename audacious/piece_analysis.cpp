/*
 * Turns one interleaved piece of sound into an analysis record. The piece is split into two
 * channels and resampled if its rate differs from kAnalysisRate; the loudness follower then hears
 * all of it, while the spectrum gets one block cut from its middle. The sample buffers are
 * refilled for each accepted piece, but the follower's loudness carries over until reset.
 */
#include "audacious/piece_analysis.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "playerkit/resampled_source.h"
#include "playerkit/sample_source.h"

namespace vq::audacious {
namespace {

// One piece's two channels, read once, for the resampler.
class PieceSource final : public host::SampleSource {
public:
  PieceSource(int32_t rate, std::vector<float> left, std::vector<float> right)
      : rate_(rate), left_(std::move(left)), right_(std::move(right)) {}

  int32_t sampleRate() const override { return rate_; }
  // The first call hands over the whole piece by swapping; later calls return false with both
  // vectors empty, which marks the end.
  bool read(std::vector<float> &left, std::vector<float> &right) override {
    left.clear();
    right.clear();
    if (done_) {
      return false;
    }
    left.swap(left_);
    right.swap(right_);
    done_ = true;
    return !left.empty();
  }

private:
  int32_t rate_;
  std::vector<float> left_;
  std::vector<float> right_;
  bool done_ = false;
};

} // namespace

PieceAnalysis::PieceAnalysis()
    : spectrum_(host::Bands::Linear, host::DbScale{}), blockLeft_(host::kWindowSize),
      blockRight_(host::kWindowSize) {}

void PieceAnalysis::reset() { follower_.reset(); }

bool PieceAnalysis::toAnalysisRate(std::span<const float> interleaved, int channels, int32_t rate) {
  // A trailing partial frame is dropped: 7 samples in 2 channels make 3 frames.
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  std::vector<float> left(frames);
  std::vector<float> right(frames);
  for (size_t i = 0; i < frames; ++i) {
    const float *frame = interleaved.data() + i * static_cast<size_t>(channels);
    left[i] = frame[0];
    right[i] = frame[channels > 1 ? 1 : 0];
  }
  if (rate == host::kAnalysisRate) {
    left_ = std::move(left);
    right_ = std::move(right);
    return true;
  }
  left_.clear();
  right_.clear();
  try {
    PieceSource source(rate, std::move(left), std::move(right));
    host::ResampledSource resampled(source, host::kAnalysisRate);
    while (resampled.read(left, right)) {
      left_.insert(left_.end(), left.begin(), left.end());
      right_.insert(right_.end(), right.begin(), right.end());
    }
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

void PieceAnalysis::record(std::span<const float> interleaved, int channels, int32_t rate,
                           int32_t longestBar, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  // The channel count is tested first because the split divides by it.
  if (channels < 1 || rate < kMinPieceRate || rate > kMaxPieceRate ||
      interleaved.size() < static_cast<size_t>(channels) ||
      !toAnalysisRate(interleaved, channels, rate) || left_.empty()) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return;
  }
  follower_.add(left_, right_);

  // The middle kWindowSize samples, or all of them centred in the block.
  const auto have = static_cast<int64_t>(left_.size());
  // Were the window 8 samples, a piece of 12 would give first = 2 and use samples 2 to 9; a piece
  // of 5 would give first = -1, so one zero goes before it and two after.
  const int64_t first = (have - host::kWindowSize) / 2;
  for (int64_t i = 0; i < host::kWindowSize; ++i) {
    const int64_t at = first + i;
    const bool inside = at >= 0 && at < have;
    blockLeft_[static_cast<size_t>(i)] = inside ? left_[static_cast<size_t>(at)] : 0.0f;
    blockRight_[static_cast<size_t>(i)] = inside ? right_[static_cast<size_t>(at)] : 0.0f;
  }

  // The followed window, its longest bar no longer than the picture holds.
  host::DbScale scale = follower_.scale();
  // A negative longestBar counts as 0, and the follower's own limit still holds.
  scale.longestBar = std::clamp(longestBar, 0, scale.longestBar);
  spectrum_.setScale(scale);
  spectrum_.record(blockLeft_, blockRight_, out);
}

} // namespace vq::audacious
