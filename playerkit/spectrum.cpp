#include "playerkit/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "playerkit/host_error.h"

namespace vq::host {

namespace {

// Kaiser window: w[n] = I0(beta sqrt(1 - x^2)) / I0(beta), x running from -1 to 1 over the block.
std::vector<double> kaiserWindow(size_t length) {
  std::vector<double> window(length);
  const double peak = std::cyl_bessel_i(0.0, kKaiserBeta);
  for (size_t n = 0; n < length; ++n) {
    const double x = 2.0 * static_cast<double>(n) / static_cast<double>(length) - 1.0;
    window[n] = std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1.0 - x * x)) / peak;
  }
  return window;
}

// The Bessel function is slow, and an analysis is made per frame where the stream changes (the
// GStreamer element): the two block lengths' windows are made once per process.
void fillKaiser(std::vector<double> &window) {
  static const std::vector<double> shortWindow = kaiserWindow(kWindowSize);
  static const std::vector<double> longWindow = kaiserWindow(kLongWindowSize);
  if (window.size() == shortWindow.size()) {
    window = shortWindow;
  } else if (window.size() == longWindow.size()) {
    window = longWindow;
  } else {
    window = kaiserWindow(window.size());
  }
}

// Periodic Hann window: w[n] = 1/2 - 1/2 cos(2 pi n / N).
void fillHann(std::vector<double> &window) {
  for (size_t n = 0; n < window.size(); ++n) {
    window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                     static_cast<double>(window.size()));
  }
}

} // namespace

// One FFT size with its window: the windowed samples, zero-padded to the size, give the
// magnitudes of the first `bins` grid frequencies, scaled so a full-scale sine reads like one
// through the kWindowSize Hann block.
struct SpectrumAnalysis::Transform {
  int32_t size;
  std::vector<double> window;
  double gain;
  std::vector<double> magnitudes;
  double *input = nullptr;
  fftw_complex *output = nullptr;
  fftw_plan plan = nullptr;

  Transform(int32_t fftSize, int32_t windowLength, size_t bins, bool kaiser)
      : size(fftSize), window(static_cast<size_t>(windowLength)),
        gain(static_cast<double>(kWindowSize) / windowLength),
        magnitudes(std::min(bins, static_cast<size_t>(fftSize / 2 + 1))) {
    if (kaiser) {
      // A sine's line is its amplitude times half the window's sum: scaled to read as through
      // the Hann block, whose sum is kWindowSize / 2.
      fillKaiser(window);
      double sum = 0.0;
      for (const double w : window) {
        sum += w;
      }
      gain = static_cast<double>(kWindowSize) / 2.0 / sum;
    } else {
      fillHann(window);
    }
    input = fftw_alloc_real(static_cast<size_t>(size));
    output = fftw_alloc_complex(static_cast<size_t>(size / 2 + 1));
    if (input == nullptr || output == nullptr) {
      release();
      throw HostError("out of memory for the FFT buffers");
    }
    // FFTW_ESTIMATE picks the plan without timing runs, so every run computes the same way.
    plan = fftw_plan_dft_r2c_1d(size, input, output, FFTW_ESTIMATE);
    if (plan == nullptr) {
      release();
      throw HostError("cannot plan the FFT");
    }
  }
  void release() {
    if (plan != nullptr) {
      fftw_destroy_plan(plan);
    }
    fftw_free(input);
    fftw_free(output);
  }
  ~Transform() { release(); }
  Transform(const Transform &) = delete;
  Transform &operator=(const Transform &) = delete;

  double step() const { return static_cast<double>(kAnalysisRate) / size; }

  // `samples` holds as many samples as the window is long.
  const std::vector<double> &spectrum(std::span<const float> samples) {
    if (samples.size() != window.size()) {
      throw HostError("internal error: a block of " + std::to_string(samples.size()) +
                      " samples for a window of " + std::to_string(window.size()));
    }
    for (size_t n = 0; n < window.size(); ++n) {
      input[n] = window[n] * static_cast<double>(samples[n]);
    }
    std::fill(input + window.size(), input + size, 0.0);
    fftw_execute(plan);
    // The outputs are far from overflow, so the plain square root does what hypot does, at a
    // fraction of its cost (this loop is most of the analysis).
    for (size_t k = 0; k < magnitudes.size(); ++k) {
      const double re = output[k][0];
      const double im = output[k][1];
      magnitudes[k] = gain * std::sqrt(re * re + im * im);
    }
    return magnitudes;
  }
};

namespace {

// The grid bins [first, last) of `step` Hz inside [low, high), and the fractional grid position
// of the band's centre.
GridSpan onGrid(double low, double high, double step) {
  return GridSpan{static_cast<int32_t>(std::ceil(low / step)),
                  static_cast<int32_t>(std::ceil(high / step)), std::sqrt(low * high) / step};
}

} // namespace

SpectrumAnalysis::SpectrumAnalysis(Bands bands, DbScale scale) : bands_(bands), scale_(scale) {
  if (bands == Bands::Linear) {
    short_ = std::make_unique<Transform>(kWindowSize, kWindowSize, VQ_SPECTRUM_BINS, false);
    return;
  }
  short_ = std::make_unique<Transform>(
      kShortFftSize, kWindowSize,
      static_cast<size_t>(kLogHighHz * kShortFftSize / kAnalysisRate) + 2, true);
  long_ = std::make_unique<Transform>(
      kLongFftSize, kLongWindowSize,
      static_cast<size_t>(kLongWindowNearHz * kLongFftSize / kAnalysisRate) + 2, true);
  const double ratio = kLogHighHz / kLogLowHz;
  for (int32_t b = 0; b < VQ_SPECTRUM_BINS; ++b) {
    const double low = kLogLowHz * std::pow(ratio, static_cast<double>(b) / VQ_SPECTRUM_BINS);
    const double high = kLogLowHz * std::pow(ratio, static_cast<double>(b + 1) / VQ_SPECTRUM_BINS);
    const BandSource source = high <= kLongWindowBelowHz  ? BandSource::Long
                              : high <= kLongWindowNearHz ? BandSource::Both
                                                          : BandSource::Short;
    logBands_.push_back(
        LogBand{source, onGrid(low, high, short_->step()), onGrid(low, high, long_->step())});
  }
}

SpectrumAnalysis::~SpectrumAnalysis() = default;

int32_t SpectrumAnalysis::blockSize() const {
  return bands_ == Bands::Log ? kLongWindowSize : kWindowSize;
}

void SpectrumAnalysis::record(std::span<const float> left, std::span<const float> right,
                              std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  const auto size = static_cast<size_t>(blockSize());
  if (left.size() != size || right.size() != size) {
    throw HostError("internal error: a block of " + std::to_string(left.size()) + " and " +
                    std::to_string(right.size()) + " samples where " + std::to_string(size) +
                    " are analysed");
  }
  // The short block is the middle of the whole one.
  const size_t shortFirst = (size - static_cast<size_t>(kWindowSize)) / 2;
  clear();
  addShort(left.subspan(shortFirst, kWindowSize), right.subspan(shortFirst, kWindowSize));
  if (bands_ == Bands::Log) {
    addLong(left, right);
  }
  write(out);
}

void SpectrumAnalysis::clear() {
  leftMax_.fill(0.0);
  rightMax_.fill(0.0);
  leftLongMax_.fill(0.0);
  rightLongMax_.fill(0.0);
}

void SpectrumAnalysis::addShort(std::span<const float> left, std::span<const float> right) {
  if (bands_ == Bands::Log) {
    takeBands(short_->spectrum(left), leftMax_, false);
    takeBands(short_->spectrum(right), rightMax_, false);
  } else {
    takeLinear(short_->spectrum(left), leftMax_);
    takeLinear(short_->spectrum(right), rightMax_);
  }
}

void SpectrumAnalysis::addLong(std::span<const float> left, std::span<const float> right) {
  if (!long_) {
    throw HostError("internal error: a long block for linear bands");
  }
  takeBands(long_->spectrum(left), leftLongMax_, true);
  takeBands(long_->spectrum(right), rightLongMax_, true);
}

double SpectrumAnalysis::bandValue(size_t b, const std::array<double, VQ_SPECTRUM_BINS> &shortMax,
                                   const std::array<double, VQ_SPECTRUM_BINS> &longMax) const {
  if (bands_ == Bands::Linear) {
    return shortMax[b];
  }
  switch (logBands_[b].source) {
  case BandSource::Long:
    return longMax[b];
  case BandSource::Both:
    return std::min(shortMax[b], longMax[b]);
  case BandSource::Short:
    break;
  }
  return shortMax[b];
}

void SpectrumAnalysis::write(std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) const {
  std::fill(out.begin(), out.end(), uint8_t{0});
  for (size_t b = 0; b < static_cast<size_t>(VQ_SPECTRUM_BINS); ++b) {
    out[VQ_FIRST_SPECTRUM_OFFSET + b] = levelByte(bandValue(b, leftMax_, leftLongMax_), scale_);
    out[VQ_SECOND_SPECTRUM_OFFSET + b] = levelByte(bandValue(b, rightMax_, rightLongMax_), scale_);
  }
}

void SpectrumAnalysis::takeLinear(std::span<const double> magnitudes,
                                  std::span<double> maxima) const {
  for (size_t b = 0; b < maxima.size(); ++b) {
    maxima[b] = std::max(maxima[b], magnitudes[b]);
  }
}

void SpectrumAnalysis::takeBands(std::span<const double> magnitudes, std::span<double> maxima,
                                 bool fromLong) const {
  const auto last = static_cast<int32_t>(magnitudes.size()) - 1;
  for (size_t b = 0; b < maxima.size(); ++b) {
    if (logBands_[b].source == (fromLong ? BandSource::Short : BandSource::Long)) {
      continue;
    }
    const GridSpan &band = fromLong ? logBands_[b].onLong : logBands_[b].onShort;
    double value = 0.0;
    if (band.first < band.last) {
      for (int32_t i = band.first; i < band.last && i <= last; ++i) {
        value = std::max(value, magnitudes[static_cast<size_t>(i)]);
      }
    } else {
      const double at = std::min(band.centre, static_cast<double>(last));
      const auto below = static_cast<int32_t>(std::floor(at));
      const int32_t above = std::min(below + 1, last);
      const double part = at - below;
      value = (1.0 - part) * magnitudes[static_cast<size_t>(below)] +
              part * magnitudes[static_cast<size_t>(above)];
    }
    maxima[b] = std::max(maxima[b], value);
  }
}

} // namespace vq::host
