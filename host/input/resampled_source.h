// A sample source brought to another sample rate by libsoxr (high quality), a block at a time.
// At the same rate the samples pass through untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/input/sample_source.h"

namespace vq::host {

class ResampledSource final : public SampleSource {
public:
  // Reads from `input`, which must outlive this. Throws a HostError if libsoxr refuses the rates.
  ResampledSource(SampleSource &input, int32_t rate);
  ~ResampledSource() override;
  ResampledSource(const ResampledSource &) = delete;
  ResampledSource &operator=(const ResampledSource &) = delete;

  int32_t sampleRate() const override { return rate_; }
  bool read(std::vector<float> &left, std::vector<float> &right) override;

private:
  SampleSource &input_;
  int32_t rate_;
  void *soxr_ = nullptr; // soxr_t; null when the rates are the same
  std::vector<float> pendingLeft_;
  std::vector<float> pendingRight_;
  size_t pendingAt_ = 0;
  bool inputDone_ = false;
  bool flushed_ = false;
};

} // namespace vq::host
