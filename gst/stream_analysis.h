// The analysis records of a stream of frames as GstAudioVisualizer hands them over: for each
// frame the samples from its timestamp on, one frame's worth and the lookahead after it, at
// kAnalysisRate.
//
// A frame's record is the one `render` makes for a frame of that interval (frame_analyser.h: the
// blocks centred from the frame's first sample through its interval, the largest magnitude per
// bar, the same bands and decibel scale). The blocks around the frame's first sample reach back
// into the samples of earlier frames, which this keeps; the blocks near its end reach past it by
// up to half a block, the lookahead, which the element asks the base class for on top of each
// frame's samples (so the picture comes that much later than the sound, which the base class
// reports as latency).
//
// The element feeds the base class so that frames come on the frame grid (frame_feed.h), each
// starting where the last one ended. Should a frame start later than the last one ended (frames
// one sample longer than frameSamples on a grid of fractional length, or a base class left to
// its own framing), it also takes in the samples between, so that no sound goes unseen.
//
// The decibel window is placed as for every command that draws (level_window.h), around the
// recent loudness (loudness_follower.h) of the sound as it comes in, lookahead included: an end
// given stays where it is and the other follows, as in `listen`; both given, the window is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/level_window.h"
#include "playerkit/loudness_follower.h"

namespace vq::gst {

// Samples kept from before a frame's first sample: half a long block and more, and a whole number
// of milliseconds (30 ms) at kAnalysisRate, so that the analyser's offset names it exactly.
inline constexpr int64_t kLeadSamples = 1323;
inline constexpr double kLeadMs = 30.0;

// Samples needed past a frame's end: half the longest block of the bands.
int64_t lookaheadSamples(host::Bands bands);

class StreamAnalysis {
public:
  // The window's ends as `levels` gives them, each one not given following the loudness.
  StreamAnalysis(host::Bands bands, host::Levels levels);

  host::Bands bands() const { return bands_; }

  // Forgets the samples kept and the loudness: after a seek, a flush or a gap, the next frame
  // starts afresh.
  void reset();

  // The record of the frame of `frameSamples` samples that starts at stream position `position`
  // (in samples at kAnalysisRate), for a picture `frameHeight` rows high.
  // `interleaved` holds the samples from `position` on, the frame's and as many after it as the
  // stream has given (lookaheadSamples for every frame but the last ones), `channels` (1 or 2)
  // per sample.
  void record(int64_t position, int64_t frameSamples, std::span<const float> interleaved,
              int channels, int32_t frameHeight, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out);

  // Why the window last stayed where it was (an end given and the other, following the
  // loudness, would have crossed it), once; empty when it did not.
  std::string takeWarning();

private:
  void keep(int64_t position, std::span<const float> interleaved, int channels);

  host::Bands bands_;
  host::Levels levels_;
  host::DbScale scale_;
  std::string warning_;
  host::LoudnessFollower follower_{host::kAnalysisRate};
  // Samples from position start_ on.
  std::vector<float> left_;
  std::vector<float> right_;
  int64_t start_ = 0;
  // Where the last frame ended; -1 when there is none to follow on from.
  int64_t lastEnd_ = -1;
};

} // namespace vq::gst
