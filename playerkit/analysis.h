// The decibel scale of the analysis: one FFT magnitude of a kWindowSize block -> one spectrum
// byte (the transform itself is spectrum.h's):
//
//   level  = 20 log10(|X[k]| / (kWindowSize / 4))     dB relative to a full-scale sine
//   byte   = 255 (level - floor) / (ceiling - floor), rounded, then held to 0 .. 255
//
// The reference kWindowSize / 4 is the peak a sine of amplitude 1 centred on a bin reaches
// through the periodic Hann window (its coherent gain is 1/2, a sine's spectrum line half its
// amplitude), so a full-scale sine reads 0 dB. Everything at or below the floor is 0 (no bar),
// everything at or above the ceiling 255 (the longest bar the module draws). Since each byte is
// a bar length in pixels, (ceiling - floor) / 255 dB is what one pixel of bar stands for.
#pragma once

#include <cstdint>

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

} // namespace vq::host
