/*
 * Converts a stereo source to another sample rate as the caller pulls blocks, or passes reads
 * straight to the input when the rates match. Each read feeds pending input to libsoxr until some
 * output appears, refilling once the pending block is used up. After the input ends, libsoxr is
 * drained before read returns false.
 */
#include "host/input/resampled_source.h"

#include <soxr.h>

#include <string>

#include "host/common/host_error.h"

namespace vq::host {
namespace {

// Output samples per call: bounded whatever the ratio, so a 1 Hz file cannot ask for gigabytes.
constexpr size_t kOutputBlock = 8192;

soxr_t asSoxr(void *handle) { return static_cast<soxr_t>(handle); }

} // namespace

ResampledSource::ResampledSource(SampleSource &input, int32_t rate) : input_(input), rate_(rate) {
  if (input.sampleRate() == rate) {
    return;
  }
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(static_cast<double>(input.sampleRate()), static_cast<double>(rate), 2, &error,
                      &io, &quality, nullptr);
  if (error != nullptr || soxr_ == nullptr) {
    throw HostError("cannot resample " + std::to_string(input.sampleRate()) + " Hz to " +
                    std::to_string(rate) + " Hz: " + (error != nullptr ? error : "libsoxr failed"));
  }
}

ResampledSource::~ResampledSource() { soxr_delete(asSoxr(soxr_)); }

bool ResampledSource::read(std::vector<float> &left, std::vector<float> &right) {
  if (soxr_ == nullptr) {
    return input_.read(left, right);
  }
  left.resize(kOutputBlock);
  right.resize(kOutputBlock);
  while (!flushed_) {
    if (pendingAt_ == pendingLeft_.size() && !inputDone_) {
      pendingAt_ = 0;
      inputDone_ = !input_.read(pendingLeft_, pendingRight_);
      // Checks the new block again: an empty one returned with true would otherwise look like the
      // end and start the flush early.
      continue;
    }
    const bool flushing = pendingAt_ == pendingLeft_.size();
    const float *in[2] = {pendingLeft_.data() + pendingAt_, pendingRight_.data() + pendingAt_};
    float *out[2] = {left.data(), right.data()};
    size_t used = 0;
    size_t made = 0;
    const soxr_error_t error =
        soxr_process(asSoxr(soxr_), flushing ? nullptr : in, pendingLeft_.size() - pendingAt_,
                     &used, out, kOutputBlock, &made);
    if (error != nullptr) {
      throw HostError(std::string("cannot resample: ") + error);
    }
    // Output space can run out before the input does, so unused samples wait for the next pass. A
    // flush leaves the position at the end, so later calls go on flushing.
    pendingAt_ += flushing ? 0 : used;
    if (made > 0) {
      left.resize(made);
      right.resize(made);
      return true;
    }
    // No output during a flush means libsoxr is drained; before that, it just needs more input.
    if (flushing) {
      flushed_ = true;
    }
  }
  left.clear();
  right.clear();
  return false;
}

} // namespace vq::host
