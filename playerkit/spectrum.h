// The spectra of a moment of sound, as an analysis record holds them: the one transform of the
// host, behind `render`, the live window and anyone who wants a record for a block of samples.
//
// A block of samples per channel at kAnalysisRate is multiplied by a window and transformed with
// FFTW's real FFT; the magnitudes become the 256 bars of one spectrum, and each bar a byte by the
// decibel scale of analysis.h.
//
// Bars: with Bands::Linear bar b is FFT bin b of a kWindowSize block under a periodic Hann window
// (b * 86.13 Hz, 0 Hz up to just below 22.05 kHz), as a media player hands them; with Bands::Log
// the 256 bars split 20 Hz .. 20 kHz into bands of equal width on a logarithmic scale (a bar is
// 1/25.6 octave). A log band takes the largest magnitude at the grid frequencies inside it or,
// where it is narrower than the grid, the magnitude interpolated at its centre; the grid is the
// kWindowSize block's spectrum zero-padded to kShortFftSize points (43 Hz steps). The bands below
// kLongWindowBelowHz (500 Hz) are read instead from a longer block of kLongWindowSize samples
// around the same centre (46 ms; bass notes need the finer frequency resolution and so are spread
// over more time), zero-padded to kLongFftSize points, and scaled so that a sine reads the same in
// both.
//
// A pure tone lights only the bands around its own frequency. The log bands' blocks take a Kaiser
// window (kKaiserBeta), whose side lobes lie some 90 dB below the tone, under any decibel
// window the level placement makes; Hann's side lobes, 31 dB down at first and falling between
// nulls, lit islands of bars apart from the tone. And a tone below 500 Hz, which the short block
// cannot tell apart from the bands just above 500 Hz (its main lobe reaches some 260 Hz each way),
// must not light them while the long block shows the bars in between dark: the bands from
// kLongWindowBelowHz up to kLongWindowNearHz take the smaller of the two blocks' magnitudes, so
// that they light only where both see sound (the long block's frequencies, the short block's
// moment).
//
// Several blocks may make one record (a frame's blocks, frame_analyser.h): each bar then takes
// the largest magnitude that any of them gives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/analysis.h"

namespace vq::host {

// The rate every analysed block is at: the sound is brought to it first.
inline constexpr int32_t kAnalysisRate = 44100;
// The short blocks of the log bands are zero-padded to this many points (a 43 Hz grid).
inline constexpr int32_t kShortFftSize = 2 * kWindowSize;
inline constexpr double kLogLowHz = 20.0;
inline constexpr double kLogHighHz = 20000.0;
// Log bands up to this frequency are read from a block of kLongWindowSize samples around each
// block centre, whose finer frequency steps (21.5 Hz) tell the bass notes apart.
inline constexpr int32_t kLongWindowSize = 2048;
inline constexpr int32_t kLongFftSize = 2 * kLongWindowSize; // zero-padded: a 10.8 Hz grid
inline constexpr double kLongWindowBelowHz = 500.0;
// Log bands from kLongWindowBelowHz up to this frequency take the smaller of both blocks' readings.
inline constexpr double kLongWindowNearHz = 1000.0;
// The Kaiser window's shape: side lobes some 90 dB down, the main lobe three grid steps of the
// unpadded block each way.
inline constexpr double kKaiserBeta = 9.0;

enum class Bands { Linear, Log };

// The grid bins [first, last) inside a band, or, where there are none, the fractional grid
// position of its centre.
struct GridSpan {
  int32_t first;
  int32_t last;
  double centre;
};

// Which block a log band reads: the long one, the short one, or both (the smaller reading).
enum class BandSource { Long, Both, Short };

struct LogBand {
  BandSource source;
  GridSpan onShort;
  GridSpan onLong;
};

class SpectrumAnalysis {
public:
  // The FFT plans and buffers, made once. Throws a HostError if FFTW cannot make them.
  SpectrumAnalysis(Bands bands, DbScale scale);
  ~SpectrumAnalysis();
  SpectrumAnalysis(const SpectrumAnalysis &) = delete;
  SpectrumAnalysis &operator=(const SpectrumAnalysis &) = delete;

  Bands bands() const { return bands_; }
  DbScale scale() const { return scale_; }
  // From the next write() or record() on, bytes are placed in this window.
  void setScale(DbScale scale) { scale_ = scale; }

  // The samples per channel of one whole block around a centre: kWindowSize for linear bands,
  // kLongWindowSize for log bands (whose short block is the middle kWindowSize of them).
  int32_t blockSize() const;

  // The record of one moment: `left` and `right` hold blockSize() samples each, centred on it
  // (sample blockSize() / 2 is the centre). The left channel goes into the first spectrum, the
  // right into the second, every other byte is zero.
  void record(std::span<const float> left, std::span<const float> right,
              std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out);

  // A record of several blocks, each bar the loudest of them: clear(), then every block through
  // addShort() (kWindowSize samples of each channel around one centre) and, for log bands,
  // addLong() (kLongWindowSize samples around one centre), then write().
  void clear();
  void addShort(std::span<const float> left, std::span<const float> right);
  void addLong(std::span<const float> left, std::span<const float> right);
  void write(std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) const;

private:
  struct Transform;
  // The magnitudes of one block into the maxima of the bars.
  void takeLinear(std::span<const double> magnitudes, std::span<double> maxima) const;
  void takeBands(std::span<const double> magnitudes, std::span<double> maxima, bool fromLong) const;
  double bandValue(size_t b, const std::array<double, VQ_SPECTRUM_BINS> &shortMax,
                   const std::array<double, VQ_SPECTRUM_BINS> &longMax) const;

  Bands bands_;
  DbScale scale_;
  std::unique_ptr<Transform> short_;
  std::unique_ptr<Transform> long_; // log bands only
  std::vector<LogBand> logBands_;   // log bands only
  std::array<double, VQ_SPECTRUM_BINS> leftMax_{};
  std::array<double, VQ_SPECTRUM_BINS> rightMax_{};
  // The long blocks' maxima, log bands only.
  std::array<double, VQ_SPECTRUM_BINS> leftLongMax_{};
  std::array<double, VQ_SPECTRUM_BINS> rightLongMax_{};
};

} // namespace vq::host
