/*
 * Turns a block of samples per channel into bar lengths: window, real FFT, magnitude, decibels,
 * byte. The constructor prepares the window, the FFT buffers and the plan, and every later call
 * reuses them. The left and right blocks therefore pass through the same buffers in turn, and one
 * analyser can work on only one block at a time.
 */
#include "host/analysis/analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "host/common/host_error.h"

namespace vq::host {
namespace {

constexpr size_t kBlock = static_cast<size_t>(kWindowSize);
constexpr size_t kOutputBins = kBlock / 2 + 1;
// |X[k]| of a centred sine of amplitude 1 through the Hann window.
constexpr double kFullScaleMagnitude = static_cast<double>(kWindowSize) / 4.0;
constexpr double kMaxByte = 255.0;

} // namespace

SpectrumAnalyser::SpectrumAnalyser(DbScale scale) : scale_(scale), window_(kBlock) {
  // Periodic Hann window: w[n] = 1/2 - 1/2 cos(2 pi n / N).
  for (size_t n = 0; n < kBlock; ++n) {
    window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                      static_cast<double>(kBlock));
  }
  input_ = fftw_alloc_real(kBlock);
  auto *const output = fftw_alloc_complex(kOutputBins);
  output_ = output;
  // A constructor that throws never gets its destructor run, so both buffers are freed by hand.
  if (input_ == nullptr || output == nullptr) {
    fftw_free(input_);
    fftw_free(output);
    throw HostError("cannot allocate the FFT buffers");
  }
  // FFTW_ESTIMATE picks the plan without timing runs, so every run computes the same way.
  plan_ = fftw_plan_dft_r2c_1d(kWindowSize, input_, output, FFTW_ESTIMATE);
  if (plan_ == nullptr) {
    fftw_free(input_);
    fftw_free(output);
    throw HostError("cannot plan the FFT");
  }
}

SpectrumAnalyser::~SpectrumAnalyser() {
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  fftw_free(input_);
  fftw_free(output_);
}

uint8_t SpectrumAnalyser::levelByte(double magnitude) const {
  // Qualified, because the member's own name hides the free function here.
  return host::levelByte(magnitude, scale_);
}

uint8_t levelByte(double magnitude, DbScale scale) {
  if (!(magnitude > 0.0)) {
    return 0; // silence (and anything that is not a number) draws no bar
  }
  const double level = 20.0 * std::log10(magnitude / kFullScaleMagnitude);
  // longestBar sets the slope as well as the cap: in the default window -30 dB gives 255 * 40 / 60
  // = 170, but 67 with a longestBar of 100.
  const double top = std::clamp(static_cast<double>(scale.longestBar), 0.0, kMaxByte);
  const double scaled = top * (level - scale.floorDb) / (scale.ceilingDb - scale.floorDb);
  return static_cast<uint8_t>(std::clamp(std::round(scaled), 0.0, top));
}

void SpectrumAnalyser::spectrum(std::span<const float> samples,
                                std::span<uint8_t, VQ_SPECTRUM_BINS> bins) {
  // A shorter block is filled up with zeros; samples past kBlock are ignored.
  const size_t count = std::min(samples.size(), kBlock);
  for (size_t n = 0; n < count; ++n) {
    input_[n] = window_[n] * static_cast<double>(samples[n]);
  }
  std::fill(input_ + count, input_ + kBlock, 0.0);

  fftw_execute(static_cast<fftw_plan>(plan_));

  const auto *const output = static_cast<const fftw_complex *>(output_);
  // The FFT yields 257 values; the last, at half the sample rate, is left out.
  for (size_t k = 0; k < bins.size(); ++k) {
    bins[k] = levelByte(std::hypot(output[k][0], output[k][1]));
  }
}

void SpectrumAnalyser::analyse(std::span<const float> left, std::span<const float> right,
                               std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record) {
  std::fill(record.begin(), record.end(), uint8_t{0});
  auto first = record.subspan<VQ_FIRST_SPECTRUM_OFFSET, VQ_SPECTRUM_BINS>();
  auto second = record.subspan<VQ_SECOND_SPECTRUM_OFFSET, VQ_SPECTRUM_BINS>();
  spectrum(left, first);
  spectrum(right, second);
}

} // namespace vq::host
