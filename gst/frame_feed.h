// Hands GstAudioVisualizer the sound in pieces that make it draw one frame per frame period, on
// the frame grid from the stream's start.
//
// The base class draws a frame for each piece of sound that it is given (from the sound it
// holds, at the start of what it holds), so with the usual audio buffers of about 1024 samples
// it draws more frames than the frame rate, at the buffers' times. Given pieces of exactly one
// frame's worth of samples, frame k's from s(k) = round(k x rate / fps) up to s(k + 1) (the first
// piece one window longer, so that the base class holds one window ahead), it draws frame k at
// s(k): k / fps to within a sample.
#pragma once

#include <gst/base/gstadapter.h>
#include <gst/gst.h>

#include <cstdint>
#include <functional>

namespace vq::gst {

// How the pieces are cut: the frame rate, the window the base class holds for each frame (its
// req_spf: a frame's samples and the lookahead), bytes per sample frame, the sample rate.
struct FeedShape {
  int fpsNumerator = 0;
  int fpsDenominator = 0;
  int64_t windowSamples = 0;
  int bytesPerFrame = 0;
  int rate = 0;
};

class FrameFeed {
public:
  using Forward = std::function<GstFlowReturn(GstBuffer *)>;

  FrameFeed();
  ~FrameFeed();
  FrameFeed(const FrameFeed &) = delete;
  FrameFeed &operator=(const FrameFeed &) = delete;

  // Drops what is held: after a flush, a new segment or a discontinuity the grid starts afresh.
  void reset();

  // Takes `buffer` and hands every piece that is complete to `forward`, timestamped on the grid
  // from the first buffer's timestamp, the first one after a reset marked as a discontinuity.
  GstFlowReturn push(GstBuffer *buffer, const FeedShape &shape, const Forward &forward);

private:
  GstAdapter *adapter_;
  bool started_ = false;
  bool discontinuity_ = false;
  GstClockTime startPts_ = 0;
  int64_t frames_ = 0;    // frames whose piece was handed on since the start
  int64_t forwarded_ = 0; // samples handed on since the start
};

} // namespace vq::gst
