// A sample source brought to another sample rate by libswresample (converter.h), a block at a
// time. At the same rate the samples pass through untouched.
#pragma once

#include <cstdint>
#include <vector>

#include "playerkit/sample_source.h"

struct SwrContext;

namespace vq::host {

class ResampledSource final : public SampleSource {
public:
  // Reads from `input`, which must outlive this. Throws a HostError if the rates are refused.
  ResampledSource(SampleSource &input, int32_t rate);
  ~ResampledSource() override;
  ResampledSource(const ResampledSource &) = delete;
  ResampledSource &operator=(const ResampledSource &) = delete;

  int32_t sampleRate() const override { return rate_; }
  bool read(std::vector<float> &left, std::vector<float> &right) override;

private:
  // How many of the `waiting` input samples to give the resampler now, so that what it makes
  // fits one output block.
  int feedable(size_t waiting) const;

  SampleSource &input_;
  int32_t rate_;
  SwrContext *resampler_ = nullptr; // null when the rates are the same
  std::vector<float> pendingLeft_;
  std::vector<float> pendingRight_;
  size_t pendingAt_ = 0;
  bool inputDone_ = false;
  bool draining_ = false; // the last call filled a block: more may wait in the resampler
  bool flushed_ = false;
};

} // namespace vq::host
