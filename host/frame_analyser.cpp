/*
 * Turns a stream of samples into one two-channel spectrum record per video frame. record() finds
 * the frame's block centres, drops samples it no longer needs, reads on from the source, and runs
 * each block through a windowed FFT, keeping the largest magnitude per band before scaling it to a
 * byte. The sample buffer only moves forward, so frames must be asked for in rising order. Both
 * channels and both window lengths share one Transform and its buffers, so a spectrum has to be
 * used up before the next one is computed.
 */
#include "host/frame_analyser.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "host/host_error.h"

namespace vq::host {
namespace {} // namespace

int64_t frameStart(int64_t frame, FrameRate fps) {
  // round(frame * rate * denominator / numerator), halves up, in integers.
  const int64_t scaled = frame * kAnalysisRate * fps.denominator;
  // Doubling both sides keeps the half exact: 7 / 2 becomes (14 + 2) / 4 = 4.
  return (2 * scaled + fps.numerator) / (2 * static_cast<int64_t>(fps.numerator));
}

int64_t framesOf(int64_t samples, int32_t sampleRate, FrameRate fps) {
  if (samples <= 0 || sampleRate <= 0 || fps.numerator <= 0 || fps.denominator <= 0) {
    return 0;
  }
  // ceil(samples * numerator / (rate * denominator)); in long double past what int64 holds.
  const auto divisor = static_cast<int64_t>(sampleRate) * fps.denominator;
  if (samples < INT64_MAX / fps.numerator) {
    // Adding divisor - 1 rounds up: 44101 samples at 44100 Hz and 30 fps give 1367129 / 44100 = 31
    // frames.
    return (samples * fps.numerator + divisor - 1) / divisor;
  }
  return static_cast<int64_t>(std::ceil(static_cast<long double>(samples) * fps.numerator /
                                        static_cast<long double>(divisor)));
}

std::vector<int64_t> blockCentres(int64_t frame, FrameRate fps) {
  const int64_t start = frameStart(frame, fps);
  // Taken between two rounded starts, so neighbouring frames meet without a gap even when their
  // lengths differ by a sample.
  const int64_t length = frameStart(frame + 1, fps) - start;
  // Rounding up keeps neighbouring centres at most kHop samples apart, and a frame shorter than
  // that still gets one block. A length of 1000 in 3 blocks puts them at 0, 333 and 666 from the
  // frame's start.
  const int64_t blocks = std::max<int64_t>(1, (length + kHop - 1) / kHop);
  std::vector<int64_t> centres;
  for (int64_t j = 0; j < blocks; ++j) {
    centres.push_back(start + j * length / blocks);
  }
  return centres;
}

std::vector<double> hann(int32_t length) {
  std::vector<double> window(static_cast<size_t>(length));
  for (size_t n = 0; n < window.size(); ++n) {
    // Dividing by the length, not the length less one, gives the periodic form: 0 at the start and
    // 1 at length / 2.
    window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                     static_cast<double>(length));
  }
  return window;
}

// One FFT plan with the buffers it is bound to. The plan holds the addresses of `input` and
// `output`, which this struct owns and frees, so it cannot be copied. A real input needs only size
// / 2 + 1 output bins, as the rest mirror them.
struct FrameAnalyser::Transform {
  int32_t size;
  std::vector<double> window = hann(kWindowSize);
  std::vector<double> longWindow = hann(kLongWindowSize);
  std::vector<double> magnitudes;
  double *input = nullptr;
  fftw_complex *output = nullptr;
  fftw_plan plan = nullptr;

  explicit Transform(int32_t fftSize)
      : size(fftSize), magnitudes(static_cast<size_t>(fftSize / 2 + 1)) {
    input = fftw_alloc_real(static_cast<size_t>(size));
    output = fftw_alloc_complex(static_cast<size_t>(size / 2 + 1));
    if (input == nullptr || output == nullptr) {
      // The destructor does not run when a constructor throws, so what was already allocated is
      // released by hand.
      release();
      throw HostError("out of memory for the FFT buffers");
    }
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

  // The magnitudes of the `window`ed samples (as many as the window is long), zero-padded to the
  // transform's size, each multiplied by `gain`.
  const std::vector<double> &spectrum(const float *samples, const std::vector<double> &shape,
                                      double gain) {
    const size_t length = shape.size();
    for (size_t n = 0; n < length; ++n) {
      input[n] = shape[n] * static_cast<double>(samples[n]);
    }
    // A longer window's samples from the call before may still lie here; left in place they would
    // leak into this spectrum.
    std::fill(input + length, input + size, 0.0);
    fftw_execute(plan);
    for (size_t k = 0; k < magnitudes.size(); ++k) {
      magnitudes[k] = gain * std::hypot(output[k][0], output[k][1]);
    }
    // The reference is to the shared vector, which the next call overwrites.
    return magnitudes;
  }
  Transform(const Transform &) = delete;
  Transform &operator=(const Transform &) = delete;
};

FrameAnalyser::FrameAnalyser(SampleSource &source, const AnalysisSettings &settings)
    : source_(source, kAnalysisRate), settings_(settings),
      offsetSamples_(std::llround(settings.offsetMs * kAnalysisRate / 1000.0)),
      transform_(
          std::make_unique<Transform>(settings.bands == Bands::Log ? kLogFftSize : kWindowSize)) {
  // Band edges lie at equal frequency ratios and are stored as FFT bins, first included and last
  // excluded. Both use ceil, so neighbouring bands share an edge and no bin falls in two: edges at
  // 2.3 and 4.1 give bins 3 and 4, while 2.3 and 2.8 give none. For such empty bands the geometric
  // centre is kept as a fractional bin.
  if (settings.bands == Bands::Log) {
    const double step = static_cast<double>(kAnalysisRate) / kLogFftSize; // Hz per grid bin
    const double ratio = kLogHighHz / kLogLowHz;
    for (int32_t b = 0; b < VQ_SPECTRUM_BINS; ++b) {
      const double low = kLogLowHz * std::pow(ratio, static_cast<double>(b) / VQ_SPECTRUM_BINS);
      const double high =
          kLogLowHz * std::pow(ratio, static_cast<double>(b + 1) / VQ_SPECTRUM_BINS);
      bandFirst_.push_back(static_cast<int32_t>(std::ceil(low / step)));
      bandLast_.push_back(static_cast<int32_t>(std::ceil(high / step)));
      bandCentre_.push_back(std::sqrt(low * high) / step);
      bandLow_.push_back(high <= kLongWindowBelowHz);
    }
  }
}

FrameAnalyser::~FrameAnalyser() = default;

void FrameAnalyser::fillTo(int64_t end) {
  // `buffered_` is the stream position of the first sample held, so adding the size gives the
  // position just past the last one.
  while (!ended_ && buffered_ + static_cast<int64_t>(left_.size()) < end) {
    if (!source_.read(readLeft_, readRight_)) {
      ended_ = true;
      break;
    }
    left_.insert(left_.end(), readLeft_.begin(), readLeft_.end());
    right_.insert(right_.end(), readRight_.begin(), readRight_.end());
  }
}

void FrameAnalyser::dropBefore(int64_t first) {
  // Capped at what is held: when `first` lies beyond the buffer, `buffered_` stops at the buffer's
  // end and still matches the next sample the source delivers. Near the start `first` can be
  // negative, and nothing is dropped.
  const int64_t drop = std::min(first - buffered_, static_cast<int64_t>(left_.size()));
  if (drop <= 0) {
    return;
  }
  left_.erase(left_.begin(), left_.begin() + drop);
  right_.erase(right_.begin(), right_.begin() + drop);
  buffered_ += drop;
}

void FrameAnalyser::bandsFrom(std::span<const double> magnitudes, std::span<double> maxima,
                              bool low) const {
  const auto last = static_cast<int32_t>(magnitudes.size()) - 1;
  for (size_t b = 0; b < maxima.size(); ++b) {
    // Each call fills only the bands meant for the window its magnitudes came from; the other call
    // fills the rest.
    if (bandLow_[b] != low) {
      continue;
    }
    double value = 0.0;
    if (bandFirst_[b] < bandLast_[b]) {
      for (int32_t i = bandFirst_[b]; i < bandLast_[b] && i <= last; ++i) {
        value = std::max(value, magnitudes[static_cast<size_t>(i)]);
      }
    } else {
      // No bin falls inside this band, so its value is interpolated at its centre: 2.25 takes 0.75
      // of bin 2 and 0.25 of bin 3.
      const double at = std::min(bandCentre_[b], static_cast<double>(last));
      const auto below = static_cast<int32_t>(std::floor(at));
      const int32_t above = std::min(below + 1, last);
      const double part = at - below;
      value = (1.0 - part) * magnitudes[static_cast<size_t>(below)] +
              part * magnitudes[static_cast<size_t>(above)];
    }
    maxima[b] = std::max(maxima[b], value);
  }
}

// Raises `maxima` to this block's values where they are larger, so the caller zeroes it once per
// frame and not per block. The block must hold kWindowSize samples for linear bands and
// kLongWindowSize for the others.
void FrameAnalyser::spectrumOf(const std::vector<float> &block, std::span<double> maxima) {
  Transform &t = *transform_;
  if (settings_.bands == Bands::Linear) {
    const std::vector<double> &magnitudes = t.spectrum(block.data(), t.window, 1.0);
    for (size_t b = 0; b < maxima.size(); ++b) {
      maxima[b] = std::max(maxima[b], magnitudes[b]);
    }
    return;
  }
  // The short block is the middle of the long one.
  const size_t middle = static_cast<size_t>(kLongWindowSize - kWindowSize) / 2;
  bandsFrom(t.spectrum(block.data() + middle, t.window, 1.0), maxima, false);
  // A full-scale sine reads the same through both windows.
  constexpr double kLongGain = static_cast<double>(kWindowSize) / kLongWindowSize;
  bandsFrom(t.spectrum(block.data(), t.longWindow, kLongGain), maxima, true);
}

void FrameAnalyser::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  // Frames may be skipped but not repeated or revisited, because the samples before an earlier
  // frame's blocks may already be gone.
  if (frame <= lastFrame_) {
    throw HostError("internal error: frame " + std::to_string(frame) + " asked for after frame " +
                    std::to_string(lastFrame_));
  }
  lastFrame_ = frame;
  std::vector<int64_t> centres = blockCentres(frame, settings_.fps);
  for (int64_t &centre : centres) {
    centre += offsetSamples_;
  }
  const int64_t span = settings_.bands == Bands::Log ? kLongWindowSize : kWindowSize;
  const int64_t half = span / 2;
  // Dropping comes before reading so that the buffer does not hold old and new samples together.
  // The range runs from the first block's start to the last block's end.
  dropBefore(centres.front() - half);
  fillTo(centres.back() + half);

  std::array<double, VQ_SPECTRUM_BINS> leftMax{};
  std::array<double, VQ_SPECTRUM_BINS> rightMax{};
  // Kept between calls to reuse their memory; each element is rewritten for every centre, so
  // nothing carries over.
  static thread_local std::vector<float> leftBlock;
  static thread_local std::vector<float> rightBlock;
  leftBlock.resize(static_cast<size_t>(span));
  rightBlock.resize(static_cast<size_t>(span));
  const auto count = static_cast<int64_t>(left_.size());
  for (const int64_t centre : centres) {
    for (int64_t n = 0; n < span; ++n) {
      // Turns a stream position into a buffer index. Positions before the first sample or past the
      // end of the sound read as silence.
      const int64_t at = centre - half + n - buffered_;
      const bool inside = at >= 0 && at < count;
      leftBlock[static_cast<size_t>(n)] = inside ? left_[static_cast<size_t>(at)] : 0.0f;
      rightBlock[static_cast<size_t>(n)] = inside ? right_[static_cast<size_t>(at)] : 0.0f;
    }
    spectrumOf(leftBlock, leftMax);
    spectrumOf(rightBlock, rightMax);
  }

  // Bytes of the record outside the two spectra stay zero.
  std::fill(out.begin(), out.end(), uint8_t{0});
  for (size_t b = 0; b < static_cast<size_t>(VQ_SPECTRUM_BINS); ++b) {
    out[VQ_FIRST_SPECTRUM_OFFSET + b] = levelByte(leftMax[b], settings_.scale);
    out[VQ_SECOND_SPECTRUM_OFFSET + b] = levelByte(rightMax[b], settings_.scale);
  }
}

} // namespace vq::host
