// The analysis records of the sound that Audacious hands a visualisation plugin.
//
// Audacious does not hand over the whole sound: every 30 ms or so it passes the plugin one piece
// of 512 sample frames (interleaved, at the output's rate), taken from the start of that stretch
// of the song; the samples between two pieces are never seen. So each piece makes one picture,
// and its record is the one `render` makes for a frame of one block with linear bands (bar b is
// FFT bin b of a kWindowSize block at kAnalysisRate): the piece brought to kAnalysisRate, its
// middle kWindowSize samples (zero-padded at both ends when a piece at a higher rate comes out
// shorter), through the host's one transform (spectrum.h). Log bands would need blocks of
// kLongWindowSize contiguous samples, which no piece holds, so they are not offered.
//
// The decibel window follows the loudness (loudness_follower.h) of the pieces as they come. Its
// clock counts the samples it is given, 512 of every 30 ms or so of the song, so its short-term
// window and its fall stretch over about 2.6 times as much of the song as they would over the
// whole sound.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/loudness_follower.h"
#include "playerkit/spectrum.h"

namespace vq::audacious {

// The frames per piece that Audacious hands a visualisation plugin.
inline constexpr int kPieceFrames = 512;
// The sample rates a piece may come at: what sound cards and files use, and more.
inline constexpr int32_t kMinPieceRate = 1000;
inline constexpr int32_t kMaxPieceRate = 768000;

class PieceAnalysis {
public:
  PieceAnalysis();

  // Forgets the loudness heard: after a stop, a seek or a new song.
  void reset();

  // The record of one piece: `interleaved` holds its frames, `channels` samples each (the first
  // two are taken as left and right; one channel is both), at `rate` samples a second. The bars
  // are at most `longestBar` long (half the picture's height). A piece without a whole frame, or
  // at a rate outside kMinPieceRate .. kMaxPieceRate, gives an empty record.
  void record(std::span<const float> interleaved, int channels, int32_t rate, int32_t longestBar,
              std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out);

private:
  // The piece's channels at kAnalysisRate into left_ and right_; false if the rate is refused.
  bool toAnalysisRate(std::span<const float> interleaved, int channels, int32_t rate);

  host::LoudnessFollower follower_{host::kAnalysisRate};
  host::SpectrumAnalysis spectrum_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::vector<float> blockLeft_;
  std::vector<float> blockRight_;
};

} // namespace vq::audacious
