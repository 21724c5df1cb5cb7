// A stretch of a longer sound held in memory, addressed by sample number: the last few seconds
// that a decoding thread or a capture device wrote, for the readers that follow it (the sound
// output, the analysis). Its memory is fixed when it is made, whatever the sound's length.
//
// One writer appends samples in order; when the ring is full the oldest go. Readers copy any
// stretch by sample number and get silence for what is not held (before the start, not yet
// written, after the end). Every call takes the ring's lock, so writer and readers may be on
// different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "playerkit/sample_source.h"

namespace vq::host {

class SampleRing {
public:
  // Holds up to `capacity` sample frames (at least 1) of sound at `sampleRate`.
  SampleRing(int32_t sampleRate, size_t capacity);

  int32_t sampleRate() const { return rate_; }
  size_t capacity() const { return left_.size(); }

  // Empties the ring; the next sample appended is number `first`, and the end is not known.
  void restart(int64_t first);
  // Appends the next samples (the same number in both channels).
  void append(std::span<const float> left, std::span<const float> right);
  // The sound ends after the last sample appended.
  void markEnd();

  // The samples held: [start, end).
  int64_t start() const;
  int64_t end() const;
  // The number of the sample after the sound's last, once markEnd was called.
  std::optional<int64_t> finalEnd() const;

  // Samples first .. first + left.size() - 1 of each channel; silence for those not held.
  void copy(int64_t first, std::span<float> left, std::span<float> right) const;
  // The same, interleaved left, right: out.size() / 2 sample frames.
  void copyInterleaved(int64_t first, std::span<float> out) const;

private:
  size_t slotOf(int64_t sample) const;

  int32_t rate_;
  mutable std::mutex mutex_;
  std::vector<float> left_;
  std::vector<float> right_;
  int64_t start_ = 0;
  int64_t end_ = 0;
  bool ended_ = false;
};

// A sample source that reads a ring in order from a sample on, in blocks of `block`; it ends at
// the ring's end once that is known, and gives silence for what the ring does not hold.
class RingReader final : public SampleSource {
public:
  RingReader(const SampleRing &ring, int64_t first, size_t block = 256)
      : ring_(ring), at_(first), block_(block) {}

  int32_t sampleRate() const override { return ring_.sampleRate(); }
  bool read(std::vector<float> &left, std::vector<float> &right) override;

private:
  const SampleRing &ring_;
  int64_t at_;
  size_t block_;
};

} // namespace vq::host
