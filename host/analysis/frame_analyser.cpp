/*
 * Turns a stream of samples into one analysis record per frame, letting go of samples as the
 * frames move on. For each frame it works out the block centres in integers, drops old samples,
 * reads on, copies a block around each centre and transforms it. The largest magnitude per bar is
 * gathered over all blocks and becomes a byte only at the end. The sample buffer, block copies and
 * transforms are shared between calls, so frames must be asked for in rising order.
 */
#include "host/analysis/frame_analyser.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "host/common/host_error.h"

namespace vq::host {
namespace {} // namespace

int64_t frameStart(int64_t frame, FrameRate fps) {
  // round(frame * rate * denominator / numerator), halves up, in integers.
  const auto scaled = static_cast<__int128>(frame) * kAnalysisRate * fps.denominator;
  // Adding half the divisor rounds to nearest for frames from 0 up: at 200 fps frame 1 starts at
  // 220.5, and (88200 + 200) / 400 gives 221.
  return static_cast<int64_t>((2 * scaled + fps.numerator) / (2 * fps.numerator));
}

int64_t framesOf(int64_t samples, int32_t sampleRate, FrameRate fps) {
  if (samples <= 0 || sampleRate <= 0 || fps.numerator <= 0 || fps.denominator <= 0) {
    return 0;
  }
  // ceil(samples * numerator / (rate * denominator)), exact in 128 bits.
  const auto divisor = static_cast<__int128>(sampleRate) * fps.denominator;
  // At 30 fps and 44100 Hz, 44100 samples give 30 frames and one sample more gives a 31st.
  return static_cast<int64_t>((static_cast<__int128>(samples) * fps.numerator + divisor - 1) /
                              divisor);
}

std::vector<int64_t> blockCentres(int64_t frame, FrameRate fps, int32_t hop) {
  const int64_t start = frameStart(frame, fps);
  // The difference of two rounded starts, so neighbouring intervals meet exactly even where their
  // lengths differ by a sample.
  const int64_t length = frameStart(frame + 1, fps) - start;
  // At 30 fps the length is 1470: a hop of 256 gives 6 blocks, 245 samples apart, and a hop of
  // 1024 gives 2, at 0 and 735.
  const int64_t blocks = std::max<int64_t>(1, (length + hop - 1) / hop);
  std::vector<int64_t> centres;
  for (int64_t j = 0; j < blocks; ++j) {
    centres.push_back(start + j * length / blocks);
  }
  return centres;
}

// One FFT size with its window: the windowed samples, zero-padded to the size, give the
// magnitudes of the first `bins` grid frequencies, scaled so a full-scale sine reads like one
// through the kWindowSize block.
struct FrameAnalyser::Transform {
  int32_t size;
  std::vector<double> window;
  // A sine's peak grows with the window: 2048 samples give 512 at full scale, and the gain 512 /
  // 2048 = 0.25 brings that to the 128 levelByte expects.
  double gain;
  std::vector<double> magnitudes;
  double *input = nullptr;
  fftw_complex *output = nullptr;
  fftw_plan plan = nullptr;

  Transform(int32_t fftSize, int32_t windowLength, size_t bins)
      : size(fftSize), window(static_cast<size_t>(windowLength)),
        gain(static_cast<double>(kWindowSize) / windowLength),
        magnitudes(std::min(bins, static_cast<size_t>(fftSize / 2 + 1))) {
    // Periodic Hann window: w[n] = 1/2 - 1/2 cos(2 pi n / N).
    for (size_t n = 0; n < window.size(); ++n) {
      window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                       static_cast<double>(windowLength));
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
  // Runs once per object, from a failing constructor or else from the destructor. The pointers are
  // not reset, so a second call would free them twice.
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
  const std::vector<double> &spectrum(const float *samples) {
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
    // The next call overwrites this vector, so one channel's magnitudes must be used up before the
    // other is transformed.
    return magnitudes;
  }
};

namespace {

// The grid bins [first, last) of `step` Hz inside [low, high), and the fractional grid position
// of the band's centre.
LogBand bandOn(double low, double high, double step, bool fromLong) {
  // Rounding both edges up gives a grid frequency on a shared edge to the upper band alone. Bar 0
  // spans 20 to 20.55 Hz: on the 10.77 Hz grid both edges become 2, so the band is empty and is
  // read at position 1.88.
  return LogBand{fromLong, static_cast<int32_t>(std::ceil(low / step)),
                 static_cast<int32_t>(std::ceil(high / step)), std::sqrt(low * high) / step};
}

} // namespace

FrameAnalyser::FrameAnalyser(SampleSource &source, const AnalysisSettings &settings)
    : source_(source, kAnalysisRate), settings_(settings),
      offsetSamples_(std::llround(settings.offsetMs * kAnalysisRate / 1000.0)) {
  if (settings.bands == Bands::Linear) {
    // long_ stays null here, which record() takes as the sign of linear bars.
    short_ = std::make_unique<Transform>(kWindowSize, kWindowSize, VQ_SPECTRUM_BINS);
    return;
  }
  short_ = std::make_unique<Transform>(
      kShortFftSize, kWindowSize,
      static_cast<size_t>(kLogHighHz * kShortFftSize / kAnalysisRate) + 2);
  long_ = std::make_unique<Transform>(
      kLongFftSize, kLongWindowSize,
      static_cast<size_t>(kLongWindowBelowHz * kLongFftSize / kAnalysisRate) + 2);
  const double ratio = kLogHighHz / kLogLowHz;
  for (int32_t b = 0; b < VQ_SPECTRUM_BINS; ++b) {
    const double low = kLogLowHz * std::pow(ratio, static_cast<double>(b) / VQ_SPECTRUM_BINS);
    const double high = kLogLowHz * std::pow(ratio, static_cast<double>(b + 1) / VQ_SPECTRUM_BINS);
    // The whole band must lie below the limit, since the long transform keeps only 48 magnitudes.
    // Bars 0 to 118 pass; bar 119 straddles 500 Hz and reads the short block.
    const bool fromLong = high <= kLongWindowBelowHz;
    bands_.push_back(bandOn(low, high, (fromLong ? long_ : short_)->step(), fromLong));
  }
}

// Defined here because unique_ptr needs the complete Transform to delete it.
FrameAnalyser::~FrameAnalyser() = default;

void FrameAnalyser::fillTo(int64_t first, int64_t end) {
  while (!ended_ && buffered_ + static_cast<int64_t>(left_.size()) < end) {
    if (!source_.read(readLeft_, readRight_)) {
      // Remembered, so the source is not read again after its end; copyBlock supplies silence from
      // there on.
      ended_ = true;
      break;
    }
    left_.insert(left_.end(), readLeft_.begin(), readLeft_.end());
    right_.insert(right_.end(), readRight_.begin(), readRight_.end());
    // Frames skipped over (a single picture, a sheet) leave nothing behind.
    dropBefore(first);
  }
}

void FrameAnalyser::dropBefore(int64_t first) {
  // Only held samples can go, so buffered_ stays the position of left_[0] even when `first` lies
  // beyond the buffer. A negative `first`, as at frame 0 without an offset, drops nothing.
  const int64_t drop = std::min(first - buffered_, static_cast<int64_t>(left_.size()));
  if (drop <= 0) {
    return;
  }
  left_.erase(left_.begin(), left_.begin() + drop);
  right_.erase(right_.begin(), right_.begin() + drop);
  buffered_ += drop;
}

void FrameAnalyser::bandsFrom(std::span<const double> magnitudes, std::span<double> maxima,
                              bool fromLong) const {
  const auto last = static_cast<int32_t>(magnitudes.size()) - 1;
  for (size_t b = 0; b < maxima.size(); ++b) {
    const LogBand &band = bands_[b];
    if (band.fromLong != fromLong) {
      continue;
    }
    double value = 0.0;
    if (band.first < band.last) {
      for (int32_t i = band.first; i < band.last && i <= last; ++i) {
        value = std::max(value, magnitudes[static_cast<size_t>(i)]);
      }
    } else {
      // Position 1.88 weighs magnitude 1 by 0.12 and magnitude 2 by 0.88.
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

void FrameAnalyser::copyBlock(int64_t centre, int32_t length) {
  // The centre lands on index length / 2, where the Hann window is 1. With centre 0 and length 512
  // the first half of the block is silence.
  const int64_t first = centre - length / 2 - buffered_;
  const auto count = static_cast<int64_t>(left_.size());
  leftBlock_.resize(static_cast<size_t>(length));
  rightBlock_.resize(static_cast<size_t>(length));
  for (int64_t n = 0; n < length; ++n) {
    const int64_t at = first + n;
    const bool inside = at >= 0 && at < count;
    leftBlock_[static_cast<size_t>(n)] = inside ? left_[static_cast<size_t>(at)] : 0.0f;
    rightBlock_[static_cast<size_t>(n)] = inside ? right_[static_cast<size_t>(at)] : 0.0f;
  }
}

void FrameAnalyser::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  // Samples for an earlier frame may be gone, and copyBlock would read them as silence without
  // notice, so going back is an error.
  if (frame <= lastFrame_) {
    throw HostError("internal error: frame " + std::to_string(frame) + " asked for after frame " +
                    std::to_string(lastFrame_));
  }
  lastFrame_ = frame;
  const auto shifted = [this](std::vector<int64_t> centres) {
    for (int64_t &centre : centres) {
      centre += offsetSamples_;
    }
    return centres;
  };
  const std::vector<int64_t> centres = shifted(blockCentres(frame, settings_.fps, kHop));
  const std::vector<int64_t> longCentres =
      long_ ? shifted(blockCentres(frame, settings_.fps, kLongHop)) : std::vector<int64_t>{};
  // One range serves both block lengths: the long centres start at the same sample as the short
  // ones and end no later (735 against 1225 at 30 fps).
  const int64_t reach = long_ ? kLongWindowSize / 2 : kWindowSize / 2;
  // fillTo drops only after a read, so old samples are let go here even if the buffer already
  // reaches far enough.
  dropBefore(centres.front() - reach);
  fillTo(centres.front() - reach, centres.back() + reach);

  std::array<double, VQ_SPECTRUM_BINS> leftMax{};
  std::array<double, VQ_SPECTRUM_BINS> rightMax{};
  for (const int64_t centre : centres) {
    copyBlock(centre, kWindowSize);
    if (long_) {
      bandsFrom(short_->spectrum(leftBlock_.data()), leftMax, false);
      bandsFrom(short_->spectrum(rightBlock_.data()), rightMax, false);
    } else {
      const auto take = [](const std::vector<double> &magnitudes, std::span<double> maxima) {
        for (size_t b = 0; b < maxima.size(); ++b) {
          maxima[b] = std::max(maxima[b], magnitudes[b]);
        }
      };
      take(short_->spectrum(leftBlock_.data()), leftMax);
      take(short_->spectrum(rightBlock_.data()), rightMax);
    }
  }
  for (const int64_t centre : longCentres) {
    copyBlock(centre, kLongWindowSize);
    bandsFrom(long_->spectrum(leftBlock_.data()), leftMax, true);
    bandsFrom(long_->spectrum(rightBlock_.data()), rightMax, true);
  }

  std::fill(out.begin(), out.end(), uint8_t{0});
  for (size_t b = 0; b < static_cast<size_t>(VQ_SPECTRUM_BINS); ++b) {
    // Both transforms read a full-scale sine as 128, so one scale serves long and short bands
    // alike.
    out[VQ_FIRST_SPECTRUM_OFFSET + b] = levelByte(leftMax[b], settings_.scale);
    out[VQ_SECOND_SPECTRUM_OFFSET + b] = levelByte(rightMax[b], settings_.scale);
  }
}

} // namespace vq::host
