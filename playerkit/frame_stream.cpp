#include "playerkit/frame_stream.h"

#include <algorithm>
#include <utility>

#include "playerkit/host_error.h"

namespace vq::host {

// The sound given and not yet read, handed to the analyser as it asks. It asks only for sound
// that has arrived (ready() sees to that) or after the end, so running dry is the end.
class FrameStream::Pushed final : public SampleSource {
public:
  int32_t sampleRate() const override { return kAnalysisRate; }

  bool read(std::vector<float> &left, std::vector<float> &right) override {
    constexpr size_t kBlock = 4096;
    const size_t count = std::min(kBlock, left_.size());
    left.assign(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(count));
    right.assign(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(count));
    left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(count));
    right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(count));
    return count > 0;
  }

  void add(float left, float right) {
    left_.push_back(left);
    right_.push_back(right);
  }

private:
  std::deque<float> left_;
  std::deque<float> right_;
};

FrameStream::FrameStream(FrameRate fps, Bands bands, Levels levels, std::string levelNames)
    : fps_(fps), levels_(levels), levelNames_(std::move(levelNames)),
      source_(std::make_unique<Pushed>()),
      analyser_(std::make_unique<FrameAnalyser>(*source_, AnalysisSettings{fps, 0.0, bands, {}})) {}

FrameStream::~FrameStream() = default;

void FrameStream::push(std::span<const float> interleaved, int channels) {
  channels = std::max(channels, 1);
  const size_t samples = interleaved.size() / static_cast<size_t>(channels);
  for (size_t i = 0; i < samples; ++i) {
    const float *sample = interleaved.data() + i * static_cast<size_t>(channels);
    const float right = sample[channels > 1 ? 1 : 0];
    source_->add(sample[0], right);
    unheardLeft_.push_back(sample[0]);
    unheardRight_.push_back(right);
  }
  pushed_ += static_cast<int64_t>(samples);
}

void FrameStream::end() { ended_ = true; }

bool FrameStream::ready() const {
  if (ended_) {
    return next_ < framesOf(pushed_, kAnalysisRate, fps_);
  }
  return pushed_ >= analyser_->readsUpTo(next_);
}

void FrameStream::record(int32_t frameHeight, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  if (!ready()) {
    throw HostError("internal error: frame " + std::to_string(next_) +
                    " asked for before its sound arrived");
  }
  // The follower hears the sound this frame reads, and no further: the window does not hang on
  // how much sound happened to arrive at once.
  const int64_t heard = pushed_ - static_cast<int64_t>(unheardLeft_.size());
  const int64_t hear = std::clamp<int64_t>(analyser_->readsUpTo(next_) - heard, 0,
                                           static_cast<int64_t>(unheardLeft_.size()));
  if (hear > 0) {
    const std::vector<float> left(unheardLeft_.begin(), unheardLeft_.begin() + hear);
    const std::vector<float> right(unheardRight_.begin(), unheardRight_.begin() + hear);
    follower_.add(left, right);
    unheardLeft_.erase(unheardLeft_.begin(), unheardLeft_.begin() + hear);
    unheardRight_.erase(unheardRight_.begin(), unheardRight_.begin() + hear);
  }
  try {
    scale_ = placeLevelWindow(follower_.levelLufs(), levels_, frameHeight, levelNames_);
  } catch (const UsageError &error) {
    // Crossed: the window stays as it was.
    if (warning_.empty()) {
      warning_ = error.what();
    }
  }
  analyser_->setScale(scale_);
  analyser_->record(next_, out);
  lastHeight_ = frameHeight;
  ++next_;
}

void FrameStream::skip() { record(lastHeight_, skipped_); }

std::string FrameStream::takeWarning() { return std::exchange(warning_, std::string()); }

} // namespace vq::host
