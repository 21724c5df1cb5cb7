/*
 * Stores stereo samples in two circular arrays and hands them out by absolute sample number. A
 * writer moves the held range [start_, end_) forward, and the copying methods check each requested
 * number against that range before they turn it into a slot. RingReader keeps its own position
 * outside the ring, so several readers can follow one writer without affecting it.
 */
#include "host/input/sample_ring.h"

#include <algorithm>

namespace vq::host {

SampleRing::SampleRing(int32_t sampleRate, size_t capacity)
    : rate_(sampleRate), left_(std::max<size_t>(1, capacity)),
      right_(std::max<size_t>(1, capacity)) {}

size_t SampleRing::slotOf(int64_t sample) const {
  const auto size = static_cast<int64_t>(left_.size());
  // The second modulo keeps negative sample numbers in range: with 4 slots, sample -1 gives -1,
  // then 3.
  return static_cast<size_t>(((sample % size) + size) % size);
}

void SampleRing::restart(int64_t first) {
  const std::lock_guard lock(mutex_);
  // The old floats stay in the arrays, but an empty range makes them unreachable.
  start_ = end_ = first;
  ended_ = false;
}

void SampleRing::append(std::span<const float> left, std::span<const float> right) {
  const std::lock_guard lock(mutex_);
  const size_t count = std::min(left.size(), right.size());
  // Of more than the ring holds, only the last samples stay.
  const size_t skip = count > left_.size() ? count - left_.size() : 0;
  // Skipped samples still count in the numbering: 10 samples into 4 slots move the end by 6 here
  // and by 4 in the loop.
  end_ += static_cast<int64_t>(skip);
  for (size_t i = skip; i < count; ++i) {
    const size_t slot = slotOf(end_);
    left_[slot] = left[i];
    right_[slot] = right[i];
    ++end_;
  }
  start_ = std::max(start_, end_ - static_cast<int64_t>(left_.size()));
}

void SampleRing::markEnd() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
}

int64_t SampleRing::start() const {
  const std::lock_guard lock(mutex_);
  return start_;
}

int64_t SampleRing::end() const {
  const std::lock_guard lock(mutex_);
  return end_;
}

std::optional<int64_t> SampleRing::finalEnd() const {
  const std::lock_guard lock(mutex_);
  return ended_ ? std::optional<int64_t>(end_) : std::nullopt;
}

void SampleRing::copy(int64_t first, std::span<float> left, std::span<float> right) const {
  const std::lock_guard lock(mutex_);
  const size_t count = std::min(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    const int64_t at = first + static_cast<int64_t>(i);
    const bool held = at >= start_ && at < end_;
    left[i] = held ? left_[slotOf(at)] : 0.0f;
    right[i] = held ? right_[slotOf(at)] : 0.0f;
  }
}

void SampleRing::copyInterleaved(int64_t first, std::span<float> out) const {
  const std::lock_guard lock(mutex_);
  for (size_t i = 0; i < out.size() / 2; ++i) {
    const int64_t at = first + static_cast<int64_t>(i);
    const bool held = at >= start_ && at < end_;
    out[2 * i] = held ? left_[slotOf(at)] : 0.0f;
    out[2 * i + 1] = held ? right_[slotOf(at)] : 0.0f;
  }
}

bool RingReader::read(std::vector<float> &left, std::vector<float> &right) {
  size_t count = block_;
  if (const std::optional<int64_t> end = ring_.finalEnd(); end.has_value()) {
    // Near a known end the block shrinks: at 900 of 1000 it gives 100 frames, then 0, which
    // reports the end.
    count = static_cast<size_t>(std::clamp<int64_t>(*end - at_, 0, static_cast<int64_t>(block_)));
  }
  left.resize(count);
  right.resize(count);
  ring_.copy(at_, left, right);
  at_ += static_cast<int64_t>(count);
  return count > 0;
}

} // namespace vq::host
