#include "host/output/frame_conversion.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr int kFullRange = 1;    // RGB in: 0 .. 255
constexpr int kLimitedRange = 0; // Y'CbCr out: 16 .. 235 (240 for chroma)
constexpr int kUnity = 1 << 16;  // brightness 0, contrast and saturation 1, in 16.16

} // namespace

FrameConverter::FrameConverter(int32_t width, int32_t height, AVPixelFormat out)
    : width_(width), height_(height) {
  if (out == AV_PIX_FMT_RGBA) {
    return;
  }
  // SWS_POINT because nothing is scaled.
  context_ =
      sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, out,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (context_ == nullptr) {
    throw HostError("libswscale cannot convert " + std::to_string(width) + "x" +
                    std::to_string(height) + " RGBA frames to Y'CbCr");
  }
  const int *const bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context_, bt709, kFullRange, bt709, kLimitedRange, 0, kUnity, kUnity);
}

FrameConverter::~FrameConverter() { sws_freeContext(context_); }

void FrameConverter::convert(std::span<const uint8_t> rgba, AVFrame &frame) {
  const int rowBytes = 4 * width_;
  if (context_ == nullptr) {
    for (int32_t y = 0; y < height_; ++y) {
      std::memcpy(frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                  rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                  static_cast<size_t>(rowBytes));
    }
    return;
  }
  const uint8_t *const source[1] = {rgba.data()};
  const int sourceStride[1] = {rowBytes};
  sws_scale(context_, source, sourceStride, 0, height_, frame.data, frame.linesize);
}

void describeColours(AVCodecContext &context) {
  context.color_range = AVCOL_RANGE_MPEG;
  context.colorspace = AVCOL_SPC_BT709;
  context.color_primaries = AVCOL_PRI_BT709;
  context.color_trc = AVCOL_TRC_BT709;
}

void describeColours(AVFrame &frame) {
  frame.color_range = AVCOL_RANGE_MPEG;
  frame.colorspace = AVCOL_SPC_BT709;
  frame.color_primaries = AVCOL_PRI_BT709;
  frame.color_trc = AVCOL_TRC_BT709;
}

AVFrame *allocateFrame(int32_t width, int32_t height, AVPixelFormat format) {
  AVFrame *frame = av_frame_alloc();
  if (frame != nullptr) {
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame, 0) >= 0) {
      return frame;
    }
    av_frame_free(&frame);
  }
  throw HostError("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                  " video frame");
}

} // namespace vq::host
