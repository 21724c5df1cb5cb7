/*
 * Converts RGBA frames to planar 4:2:0 Y'CbCr, with an optional alpha plane, at an unchanged size.
 * The constructor fixes the size, layout and colour handling in one libswscale context, and
 * convert() then runs each frame through it into a single reused buffer. frameBytes() sizes that
 * buffer, so its sum and the plane offsets in convert() must change together.
 */
#include "host/output/yuv_conversion.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "host/common/host_error.h"

namespace vq::host {
namespace {

constexpr int kFullRange = 1;    // RGB in: 0 .. 255
constexpr int kLimitedRange = 0; // Y'CbCr out: 16 .. 235 (240 for chroma)
constexpr int kUnity = 1 << 16;  // brightness 0, contrast and saturation 1, in 16.16

} // namespace

size_t YuvConverter::frameBytes(int32_t width, int32_t height, bool withAlpha) {
  // Each chroma plane has half the width and half the height, a quarter of the luma bytes.
  // 1920x1080 gives 2073600 + 2 x 518400 = 3110400 bytes, or 5184000 with alpha. The quarters are
  // exact only because both sides are even.
  const auto luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  return luma + 2 * (luma / 4) + (withAlpha ? luma : 0);
}

YuvConverter::YuvConverter(int32_t width, int32_t height, bool withAlpha)
    : width_(width), height_(height), withAlpha_(withAlpha),
      planes_(frameBytes(width, height, withAlpha)) {
  const AVPixelFormat out = withAlpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  // SWS_ACCURATE_RND and full chroma interpolation keep colours as drawn; SWS_POINT because
  // nothing is scaled.
  context_ =
      sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, out,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (context_ == nullptr) {
    throw HostError("libswscale cannot convert " + std::to_string(width) + "x" +
                    std::to_string(height) + " RGBA frames to Y'CbCr");
  }
  // Without this call libswscale would use its default matrix, BT.601, and colours would shift in
  // video shown as BT.709.
  const int *const bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context_, bt709, kFullRange, bt709, kLimitedRange, 0, kUnity, kUnity);
}

YuvConverter::~YuvConverter() { sws_freeContext(context_); }

std::span<const uint8_t> YuvConverter::convert(std::span<const uint8_t> rgba) {
  const auto luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  const uint8_t *const source[1] = {rgba.data()};
  const int sourceStride[1] = {4 * width_};
  // The planes lie back to back. For a 4x2 frame luma is 8, so Y starts at 0, Cb at 8, Cr at 10
  // and alpha at 12, and the frame ends at 20, which is what frameBytes() returns with alpha.
  uint8_t *const planes[4] = {planes_.data(), planes_.data() + luma,
                              planes_.data() + luma + luma / 4,
                              withAlpha_ ? planes_.data() + luma + luma / 2 : nullptr};
  const int strides[4] = {width_, width_ / 2, width_ / 2, withAlpha_ ? width_ : 0};
  sws_scale(context_, source, sourceStride, 0, height_, planes, strides);
  return planes_;
}

} // namespace vq::host
