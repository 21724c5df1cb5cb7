// A sound cut to a range of its samples: a section's sound (section.h), for its analysis and for
// a video's sound track.
#pragma once

#include <memory>

#include "playerkit/sample_source.h"
#include "playerkit/section.h"

namespace vq::host {

class SectionSource final : public SampleSource {
public:
  // The samples `range` of `inner` (at its own rate). Goes to the range's first sample by
  // seeking where the source can, else by reading up to it.
  SectionSource(std::unique_ptr<SampleSource> inner, SampleRange range);

  int32_t sampleRate() const override { return inner_->sampleRate(); }
  bool read(std::vector<float> &left, std::vector<float> &right) override;

private:
  std::unique_ptr<SampleSource> inner_;
  SampleRange range_;
  int64_t at_ = 0; // the sample the next read of `inner_` begins at
};

// `sound` cut to `section`; the whole of a sound is `sound` itself.
std::unique_ptr<SampleSource> sectionOf(std::unique_ptr<SampleSource> sound,
                                        const Section &section);

} // namespace vq::host
