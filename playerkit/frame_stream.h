// The frames of a sound that arrives piece by piece (a player's stream), by the same frame rule
// as a whole file's (frame_analyser.h): frame k's samples and blocks, the frame count
// framesOf(samples) once the sound has ended, silence after its end. A frame is ready when the
// sound up to its last block's end has arrived, or the sound has ended; so a stream gives, frame
// for frame, the records that `render` gives for the same sound at the same frame rate.
//
// The decibel window is placed for each frame as for every command that draws (level_window.h),
// around the loudness followed (loudness_follower.h) through the sound the frame reads: an end
// given stays where it is and the other follows; both given, the window is fixed. Where the
// window is placed depends only on the sound, not on how it was cut into pieces.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "playerkit/level_window.h"
#include "playerkit/loudness_follower.h"

namespace vq::host {

class FrameStream {
public:
  // Frames at `fps` of sound at kAnalysisRate, in `bands`, the window's ends as `levels` gives
  // them (each one not given following the loudness); a window that crosses is refused in the
  // words of `levelNames` (level_window.h).
  FrameStream(FrameRate fps, Bands bands, Levels levels, std::string levelNames);
  ~FrameStream();
  FrameStream(const FrameStream &) = delete;
  FrameStream &operator=(const FrameStream &) = delete;

  // The next samples: `interleaved` holds `channels` (1 or 2) per sample; mono goes to both.
  void push(std::span<const float> interleaved, int channels);

  // No more sound: the frames up to the frame count become ready.
  void end();

  // Whether frame next() can be drawn now.
  bool ready() const;
  // The frame to draw next, from 0.
  int64_t next() const { return next_; }
  // Samples per channel given so far.
  int64_t samples() const { return pushed_; }

  // Fills the record of frame next() for a picture `frameHeight` rows high and goes on to the
  // next frame. Call only when ready().
  void record(int32_t frameHeight, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out);
  // Goes on to the next frame without handing out its record (a frame that will not be shown).
  // Its sound is still analysed and heard, so that what is held stays one frame's and the
  // window follows the same sound. Call only when ready().
  void skip();

  // Why the window last stayed where it was (an end given and the other, following the
  // loudness, would have crossed it), once; empty when it did not.
  std::string takeWarning();

private:
  class Pushed; // the sound given and not yet read by the analyser

  FrameRate fps_;
  Levels levels_;
  std::string levelNames_;
  std::unique_ptr<Pushed> source_;
  std::unique_ptr<FrameAnalyser> analyser_;
  LoudnessFollower follower_{kAnalysisRate};
  // The samples given that the follower has not heard yet.
  std::deque<float> unheardLeft_;
  std::deque<float> unheardRight_;
  DbScale scale_;
  int32_t lastHeight_ = 0;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> skipped_{};
  std::string warning_;
  int64_t pushed_ = 0;
  int64_t next_ = 0;
  bool ended_ = false;
};

} // namespace vq::host
