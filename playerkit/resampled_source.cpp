#include "playerkit/resampled_source.h"
#include "playerkit/av_messages.h"

#include <algorithm>
#include <string>

#include "playerkit/converter.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

// Output samples per call: bounded whatever the ratio, so a 1 Hz file cannot ask for gigabytes.
constexpr int kOutputBlock = 8192;

} // namespace

ResampledSource::ResampledSource(SampleSource &input, int32_t rate) : input_(input), rate_(rate) {
  if (input.sampleRate() == rate) {
    return;
  }
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  const StereoConversion conversion{stereo, AV_SAMPLE_FMT_FLTP, input.sampleRate(), rate};
  if (const std::string why = makeStereoConverter(resampler_, conversion); !why.empty()) {
    throw HostError("cannot resample " + std::to_string(input.sampleRate()) + " Hz to " +
                    std::to_string(rate) + " Hz: " + why);
  }
}

ResampledSource::~ResampledSource() { swr_free(&resampler_); }

int ResampledSource::feedable(size_t waiting) const {
  int count = static_cast<int>(std::min<size_t>(waiting, kOutputBlock));
  while (count > 1 && swr_get_out_samples(resampler_, count) > kOutputBlock) {
    count /= 2;
  }
  return count;
}

bool ResampledSource::read(std::vector<float> &left, std::vector<float> &right) {
  if (resampler_ == nullptr) {
    return input_.read(left, right);
  }
  left.resize(kOutputBlock);
  right.resize(kOutputBlock);
  // Never a null plane, even for an empty block: a null input means the end to libswresample.
  static const float kNothing = 0.0f;
  while (!flushed_) {
    const bool fed = pendingAt_ == pendingLeft_.size();
    if (fed && !inputDone_ && !draining_) {
      pendingAt_ = 0;
      inputDone_ = !input_.read(pendingLeft_, pendingRight_);
      continue;
    }
    // At the end of the input, a null input takes out what the resampler still holds.
    const bool ending = fed && inputDone_;
    const int count = draining_ || fed ? 0 : feedable(pendingLeft_.size() - pendingAt_);
    const float *in[2] = {fed ? &kNothing : pendingLeft_.data() + pendingAt_,
                          fed ? &kNothing : pendingRight_.data() + pendingAt_};
    float *out[2] = {left.data(), right.data()};
    const int made = swr_convert(resampler_, reinterpret_cast<uint8_t **>(out), kOutputBlock,
                                 ending ? nullptr : reinterpret_cast<const uint8_t **>(in), count);
    if (made < 0) {
      throw HostError("cannot resample: " + avErrorText(made));
    }
    pendingAt_ += static_cast<size_t>(count);
    draining_ = made == kOutputBlock && !ending;
    if (made > 0) {
      left.resize(static_cast<size_t>(made));
      right.resize(static_cast<size_t>(made));
      return true;
    }
    flushed_ = ending;
  }
  left.clear();
  right.clear();
  return false;
}

} // namespace vq::host
