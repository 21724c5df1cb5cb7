// The analysis record of each frame, from a stream of samples, with memory that stays the same
// whatever the length of the sound.
//
// The sound is first brought to kAnalysisRate (44.1 kHz) by libswresample, so that a file's sample
// rate does not change the picture. Frame k is on screen from k / fps to (k + 1) / fps; in analysis
// samples its interval runs from s(k) = round(k * kAnalysisRate / fps) up to s(k + 1), shifted by
// the offset. Of the interval's L samples, n = ceil(L / kHop) blocks are taken (at least one), each
// kWindowSize samples long, Hann-windowed and centred on s(k) + floor(j * L / n) for j = 0 .. n-1:
// the first block is centred on the frame's first sample and the blocks step evenly through the
// interval, at most kHop samples apart. The frame's spectrum takes for every bar the largest
// magnitude that any of its blocks gives.
//
// So every sample lies at most kHop / 2 samples (2.9 ms) from the centre of a block of its own
// frame or of the next frame's first block, where the window weighs it at least half: no sound is
// missed. A sound at a frame's start (on the frame grid) is at the centre of that frame's first
// block and shows there at full level; in the frame before it is at least L / n samples from any
// centre (at 30 fps 245 samples, where the window weighs it -47 dB; at 50 fps -27 dB; at 240 fps,
// whose frames are shorter than a block, -14 dB). A sound in the last L / 2n
// samples of an interval shows most in the next frame. Outside the sound the samples are silence.
//
// Bars: with Bands::Linear bar b is FFT bin b of the block (b * 86.13 Hz, 0 Hz up to just below
// 22.05 kHz), as a media player hands them; with Bands::Log the 256 bars split 20 Hz .. 20 kHz
// into bands of equal width on a logarithmic scale (a bar is 1/25.6 octave). A log band takes the
// largest magnitude at the grid frequencies inside it or, where it is narrower than the grid, the
// magnitude interpolated at its centre; the grid is the block's spectrum zero-padded to
// kShortFftSize points (43 Hz steps). The bands below kLongWindowBelowHz (500 Hz) are read instead
// from longer blocks of kLongWindowSize samples (46 ms; bass notes need the finer frequency
// resolution and so are spread over more time), zero-padded to kLongFftSize points, centred on the
// frame's start and stepping through the interval at most kLongHop apart, by the same rule; scaled
// so that a sine reads the same in both. Around a frame's start on the grid these bands are already
// seen, weaker, in the frame before (at 30 fps -14 dB). A magnitude becomes a byte by the decibel
// scale of analysis.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/analysis/analysis.h"
#include "host/common/frame_rate.h"
#include "host/input/resampled_source.h"
#include "host/input/sample_source.h"
#include "module/velquorandine.h"

namespace vq::host {

inline constexpr int32_t kAnalysisRate = 44100;
inline constexpr int32_t kHop = kWindowSize / 2;
// The short blocks of the log bands are zero-padded to this many points (a 43 Hz grid).
inline constexpr int32_t kShortFftSize = 2 * kWindowSize;
inline constexpr double kLogLowHz = 20.0;
inline constexpr double kLogHighHz = 20000.0;
// Log bands up to this frequency are read from a block of kLongWindowSize samples around each
// block centre, whose finer frequency steps (21.5 Hz) tell the bass notes apart.
inline constexpr int32_t kLongWindowSize = 2048;
inline constexpr int32_t kLongHop = kLongWindowSize / 2;
inline constexpr int32_t kLongFftSize = 2 * kLongWindowSize; // zero-padded: a 10.8 Hz grid
inline constexpr double kLongWindowBelowHz = 500.0;

enum class Bands { Linear, Log };

struct AnalysisSettings {
  FrameRate fps;
  double offsetMs = 0.0;
  Bands bands = Bands::Log;
  DbScale scale;
};

// s(k): the first analysis sample of frame k's interval, before the offset.
int64_t frameStart(int64_t frame, FrameRate fps);

// The number of frames of `samples` samples at `sampleRate`: ceil(samples * fps / rate), so the
// last frame starts inside the sound and none after it.
int64_t framesOf(int64_t samples, int32_t sampleRate, FrameRate fps);

// The block centres of frame `frame`, as above (before the offset), at most `hop` apart.
std::vector<int64_t> blockCentres(int64_t frame, FrameRate fps, int32_t hop = kHop);

// Where a log band reads its magnitude: from the long block or the short one; the grid bins
// [first, last) inside it, or, where there are none, the fractional grid position of its centre.
struct LogBand {
  bool fromLong;
  int32_t first;
  int32_t last;
  double centre;
};

class FrameAnalyser {
public:
  // Reads `source` (at any rate), which must outlive this. Throws a HostError for rates that
  // libswresample refuses.
  FrameAnalyser(SampleSource &source, const AnalysisSettings &settings);
  ~FrameAnalyser();
  FrameAnalyser(const FrameAnalyser &) = delete;
  FrameAnalyser &operator=(const FrameAnalyser &) = delete;

  // Fills the whole record of frame `frame`: the left channel into the first spectrum, the right
  // into the second, every other byte zero. Frames must come in increasing order (frames may be
  // skipped); the samples that no later frame needs are let go.
  void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out);

  // From the next record on, levels are placed in this window.
  void setScale(DbScale scale) { settings_.scale = scale; }

  // Samples per channel held now: a frame's blocks and at most one block read from the source.
  size_t heldSamples() const { return left_.size(); }

private:
  struct Transform;
  // Makes sure the samples from `first` up to `end` (exclusive) are in the buffer, or the sound
  // has ended; keeps none before `first`.
  void fillTo(int64_t first, int64_t end);
  void dropBefore(int64_t first);
  // The `length` samples of each channel around `centre` into leftBlock_ / rightBlock_.
  void copyBlock(int64_t centre, int32_t length);
  // The bands read from the long block (`fromLong`) or from the short one.
  void bandsFrom(std::span<const double> magnitudes, std::span<double> maxima, bool fromLong) const;

  ResampledSource source_;
  AnalysisSettings settings_;
  int64_t offsetSamples_;
  int64_t lastFrame_ = -1;
  std::unique_ptr<Transform> short_;
  std::unique_ptr<Transform> long_; // log bands only
  std::vector<LogBand> bands_;      // log bands only
  // Samples from buffered_ onward; the sound's end once known.
  std::vector<float> left_;
  std::vector<float> right_;
  int64_t buffered_ = 0;
  bool ended_ = false;
  std::vector<float> readLeft_;
  std::vector<float> readRight_;
  std::vector<float> leftBlock_;
  std::vector<float> rightBlock_;
};

} // namespace vq::host
