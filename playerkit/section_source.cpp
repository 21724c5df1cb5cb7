/*
 * Trims the blocks of a wrapped source to a sample range as they are read, tracking the position
 * in one counter that a successful seek or each read advances.
 */
#include "playerkit/section_source.h"

#include <algorithm>
#include <utility>

namespace vq::host {

SectionSource::SectionSource(std::unique_ptr<SampleSource> inner, SampleRange range)
    : inner_(std::move(inner)), range_(range) {
  // Where the skip fails, at_ stays 0 and read() drops the samples before the range.
  if (range_.first > 0 && inner_->skipTo(range_.first)) {
    at_ = range_.first;
  }
}

bool SectionSource::read(std::vector<float> &left, std::vector<float> &right) {
  while (at_ < range_.end) {
    if (!inner_->read(left, right)) {
      return false;
    }
    const auto count = static_cast<int64_t>(left.size());
    const int64_t from = at_;
    at_ += count;
    // The part of this block inside the range.
    const int64_t keepFrom = std::clamp(range_.first - from, int64_t{0}, count);
    // For range [100, 250), a block of 100 samples starting at 200 keeps [0, 50).
    const int64_t keepTo = std::clamp(range_.end - from, int64_t{0}, count);
    if (keepFrom >= keepTo) {
      continue; // all before the range
    }
    // Tail first: erasing the head would shift the samples keepTo counts.
    left.erase(left.begin() + keepTo, left.end());
    right.erase(right.begin() + keepTo, right.end());
    left.erase(left.begin(), left.begin() + keepFrom);
    right.erase(right.begin(), right.begin() + keepFrom);
    return true;
  }
  left.clear();
  right.clear();
  return false;
}

std::unique_ptr<SampleSource> sectionOf(std::unique_ptr<SampleSource> sound,
                                        const Section &section) {
  if (section.whole()) {
    return sound;
  }
  // The rate is read before the move empties `sound`.
  const SampleRange range = sectionSamples(section, sound->sampleRate());
  return std::make_unique<SectionSource>(std::move(sound), range);
}

} // namespace vq::host
