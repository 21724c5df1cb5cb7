#include "gst/frame_feed.h"

namespace vq::gst {
namespace {

// s(k): the first sample of frame k.
int64_t frameStart(int64_t frame, const FeedShape &shape) {
  return static_cast<int64_t>(gst_util_uint64_scale_round(
      static_cast<guint64>(frame),
      static_cast<guint64>(shape.rate) * static_cast<guint64>(shape.fpsDenominator),
      static_cast<guint64>(shape.fpsNumerator)));
}

} // namespace

FrameFeed::FrameFeed() : adapter_(gst_adapter_new()) {}

FrameFeed::~FrameFeed() { g_object_unref(adapter_); }

void FrameFeed::reset() {
  gst_adapter_clear(adapter_);
  started_ = false;
  frames_ = 0;
  forwarded_ = 0;
}

GstFlowReturn FrameFeed::push(GstBuffer *buffer, const FeedShape &shape, const Forward &forward) {
  if (shape.fpsNumerator <= 0 || shape.fpsDenominator <= 0 || shape.windowSamples <= 0 ||
      shape.bytesPerFrame <= 0 || shape.rate <= 0) {
    return forward(buffer); // not negotiated yet: the base class says so
  }
  if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) {
    reset();
  }
  if (!started_) {
    started_ = true;
    discontinuity_ = true;
    startPts_ = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : 0;
  }
  gst_adapter_push(adapter_, buffer);

  for (;;) {
    // The first piece: frame 0's samples and frame 1's window, so that the base class draws
    // frame 0 and keeps the window of frame 1; then frame k's samples for frame k.
    const int64_t frameSamples = frameStart(frames_ + 1, shape) - frameStart(frames_, shape);
    const int64_t samples = frames_ == 0 ? frameSamples + shape.windowSamples : frameSamples;
    const auto bytes = static_cast<gsize>(samples) * static_cast<gsize>(shape.bytesPerFrame);
    if (gst_adapter_available(adapter_) < bytes) {
      return GST_FLOW_OK;
    }
    GstBuffer *piece = gst_adapter_take_buffer(adapter_, bytes);
    piece = gst_buffer_make_writable(piece);
    const auto rate = static_cast<guint64>(shape.rate);
    GST_BUFFER_PTS(piece) =
        startPts_ + gst_util_uint64_scale_round(static_cast<guint64>(forwarded_), GST_SECOND, rate);
    GST_BUFFER_DURATION(piece) =
        gst_util_uint64_scale_round(static_cast<guint64>(samples), GST_SECOND, rate);
    GST_BUFFER_DTS(piece) = GST_CLOCK_TIME_NONE;
    if (discontinuity_) {
      GST_BUFFER_FLAG_SET(piece, GST_BUFFER_FLAG_DISCONT);
      discontinuity_ = false;
    } else {
      gst_buffer_unset_flags(piece, GST_BUFFER_FLAG_DISCONT);
    }
    forwarded_ += samples;
    ++frames_;
    const GstFlowReturn result = forward(piece);
    if (result != GST_FLOW_OK) {
      return result;
    }
  }
}

} // namespace vq::gst
