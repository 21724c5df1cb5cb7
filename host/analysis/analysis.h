// Analysis: one block of samples per channel -> 256 spectrum bytes, as a media player does it.
//
// Each channel's block of kWindowSize samples is multiplied by a periodic Hann window and
// transformed with FFTW's real FFT. Bins 0 .. 255 of the result (from 0 Hz up to just below half
// the sample rate, in steps of rate / kWindowSize) become the 256 bytes of one spectrum:
//
//   level  = 20 log10(|X[k]| / (kWindowSize / 4))     dB relative to a full-scale sine
//   byte   = 255 (level - floor) / (ceiling - floor), rounded, then held to 0 .. 255
//
// The reference kWindowSize / 4 is the peak a sine of amplitude 1 centred on a bin reaches
// through the window (the Hann window's coherent gain is 1/2, a sine's spectrum line half its
// amplitude), so a full-scale sine reads 0 dB. Everything at or below the floor is 0 (no bar),
// everything at or above the ceiling 255 (the longest bar the module draws). Since each byte is
// a bar length in pixels, (ceiling - floor) / 255 dB is what one pixel of bar stands for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "module/velquorandine.h"

namespace vq::host {

// Samples per analysis block: twice the number of spectrum bins, so the FFT's first 256 bins
// cover the whole band.
inline constexpr int32_t kWindowSize = 2 * VQ_SPECTRUM_BINS;

// The decibel range mapped onto the bytes 0 .. 255.
struct DbScale {
  double floorDb = -70.0;
  double ceilingDb = -10.0;
  // The byte the ceiling gives, and the largest any level gives: 255, or less so that a bar fits
  // a picture lower than 2 x 255 rows.
  int32_t longestBar = 255;
};

// The byte for one FFT magnitude |X[k]| of a kWindowSize block under `scale`.
uint8_t levelByte(double magnitude, DbScale scale);

// The analyser's FFT plan and buffers, made once and reused for every frame.
class SpectrumAnalyser {
public:
  explicit SpectrumAnalyser(DbScale scale);
  ~SpectrumAnalyser();
  SpectrumAnalyser(const SpectrumAnalyser &) = delete;
  SpectrumAnalyser &operator=(const SpectrumAnalyser &) = delete;

  // Fills a whole analysis record: the left block into the first spectrum, the right block
  // into the second, every other byte zero. Both blocks hold kWindowSize samples.
  void analyse(std::span<const float> left, std::span<const float> right,
               std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record);

  // One block of kWindowSize samples -> 256 spectrum bytes.
  void spectrum(std::span<const float> samples, std::span<uint8_t, VQ_SPECTRUM_BINS> bins);

  // The byte for one FFT magnitude |X[k]| under this scale.
  uint8_t levelByte(double magnitude) const;

  void setScale(DbScale scale) { scale_ = scale; }

private:
  DbScale scale_;
  std::vector<double> window_;
  double *input_ = nullptr;
  void *output_ = nullptr; // fftw_complex[kWindowSize / 2 + 1]
  void *plan_ = nullptr;   // fftw_plan
};

} // namespace vq::host
