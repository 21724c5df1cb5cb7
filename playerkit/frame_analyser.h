// The analysis record of each frame, from a stream of samples, with memory that stays the same
// whatever the length of the sound.
//
// The sound is first brought to kAnalysisRate (44.1 kHz) by libswresample, so that a file's sample
// rate does not change the picture. Frame k is on screen from k / fps to (k + 1) / fps; in analysis
// samples its interval runs from s(k) = round(k * kAnalysisRate / fps) up to s(k + 1), shifted by
// the offset. Of the interval's L samples, n = ceil(L / kHop) blocks are taken (at least one), each
// kWindowSize samples long, windowed and centred on s(k) + floor(j * L / n) for j = 0 .. n-1:
// the first block is centred on the frame's first sample and the blocks step evenly through the
// interval, at most kHop samples apart. The frame's spectrum takes for every bar the largest
// magnitude that any of its blocks gives.
//
// So every sample lies at most kHop / 2 samples (2.9 ms) from the centre of a block of its own
// frame or of the next frame's first block, where the window weighs it at least half (Hann, the
// linear bands) or a third (the log bands' Kaiser window, spectrum.h): no sound is missed. The
// figures below are the Hann window's; the Kaiser window, narrower in time, weighs the far
// samples less still. A sound at a frame's start (on the frame grid) is at the centre of that
// frame's first block and shows there at full level; in the frame before it is at least L / n
// samples from any centre (at 30 fps 245 samples, where the window weighs it -47 dB; at 50 fps -27
// dB; at 240 fps, whose frames are shorter than a block, -14 dB). A sound in the last L / 2n
// samples of an interval shows most in the next frame. Outside the sound the samples are silence.
//
// The bars of each block, and how the blocks' bars make the frame's, are spectrum.h's; the log
// bands' long blocks (kLongWindowSize) are centred on the frame's start and step through the
// interval at most kLongHop apart, by the same rule. Around a frame's start on the grid these
// bands are already seen, weaker, in the frame before (at 30 fps -14 dB).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/frame_rate.h"
#include "playerkit/resampled_source.h"
#include "playerkit/sample_source.h"
#include "playerkit/spectrum.h"

namespace vq::host {

inline constexpr int32_t kHop = kWindowSize / 2;
inline constexpr int32_t kLongHop = kLongWindowSize / 2;

struct AnalysisSettings {
  FrameRate fps;
  double offsetMs = 0.0;
  Bands bands = Bands::Log;
  DbScale scale;
  // Where frame 0 starts in the sound, in analysis samples: a section's start (section.h). Frame
  // k's interval starts at startSample + s(k), before the offset.
  int64_t startSample = 0;
};

// s(k): the first analysis sample of frame k's interval from frame 0's, before the offset; for
// any k, also the frames before frame 0 (negative k) that a section draws.
int64_t frameStart(int64_t frame, FrameRate fps);

// The number of frames of `samples` samples at `sampleRate`: ceil(samples * fps / rate), so the
// last frame starts inside the sound and none after it.
int64_t framesOf(int64_t samples, int32_t sampleRate, FrameRate fps);

// How many samples past a frame's end its record reads, at most: half the longest block of the
// bands. A frame can be drawn that much after its sound has come.
int64_t lookaheadSamples(Bands bands);

// The block centres of frame `frame`, as above (before the offset), at most `hop` apart.
std::vector<int64_t> blockCentres(int64_t frame, FrameRate fps, int32_t hop = kHop);

class FrameAnalyser {
public:
  // Reads `source` (at any rate), which must outlive this, and whose first sample is analysis
  // sample `firstSample` of the sound (a section's sound is read from a little before the
  // frames it draws). Throws a HostError for rates that libswresample refuses.
  FrameAnalyser(SampleSource &source, const AnalysisSettings &settings, int64_t firstSample = 0);
  ~FrameAnalyser();
  FrameAnalyser(const FrameAnalyser &) = delete;
  FrameAnalyser &operator=(const FrameAnalyser &) = delete;

  // Fills the whole record of frame `frame`: the left channel into the first spectrum, the right
  // into the second, every other byte zero. Frames must come in increasing order (frames may be
  // skipped, and may start below 0); the samples that no later frame needs are let go.
  void record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out);

  // How far into the sound (in analysis samples from the source's first, exclusive) the record
  // of frame `frame` reads: its last block's end. A source that gives its sound as it comes
  // (frame_stream.h) must hold that much before the frame is asked for, or have ended.
  int64_t readsUpTo(int64_t frame) const;

  // From the next record on, levels are placed in this window.
  void setScale(DbScale scale) {
    settings_.scale = scale;
    spectrum_.setScale(scale);
  }

  // Samples per channel held now: a frame's blocks and at most one block read from the source.
  size_t heldSamples() const { return left_.size(); }

private:
  // Makes sure the samples from `first` up to `end` (exclusive) are in the buffer, or the sound
  // has ended; keeps none before `first`.
  void fillTo(int64_t first, int64_t end);
  void dropBefore(int64_t first);
  // The `length` samples of each channel around `centre` into leftBlock_ / rightBlock_.
  void copyBlock(int64_t centre, int32_t length);

  ResampledSource source_;
  AnalysisSettings settings_;
  int64_t offsetSamples_; // where frame 0 starts in the sound, with the offset
  int64_t lastFrame_ = std::numeric_limits<int64_t>::min();
  SpectrumAnalysis spectrum_;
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
