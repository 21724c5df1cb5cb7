// Where the analysis takes its sound from: stereo samples in order, a block at a time, so that
// no stage ever holds the whole track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::host {

// Two channels of float samples (-1 .. 1), read in order from the start.
class SampleSource {
public:
  virtual ~SampleSource() = default;

  // Samples per second per channel; positive.
  virtual int32_t sampleRate() const = 0;

  // Replaces `left` and `right` with the next samples (the same number in both, at most a few
  // thousand). Returns false, with both empty, at the end of the sound.
  virtual bool read(std::vector<float> &left, std::vector<float> &right) = 0;

  // Goes to sample `sample` (counted from the start of the sound) so that the next read begins
  // there, where the source can, and says whether it did; one that cannot reads on as before.
  virtual bool skipTo(int64_t /*sample*/) { return false; }
};

} // namespace vq::host
