/*
 * Keeps one libswscale context for a fixed pair of sizes and one output buffer that each call to
 * scale overwrites. The constructor prepares both, so scaling a frame needs no new buffer here.
 */
#include "host/output/tile_scaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "playerkit/host_error.h"

namespace vq::host {

TileScaler::TileScaler(int32_t width, int32_t height, int32_t tileWidth, int32_t tileHeight,
                       int32_t pixelBytes)
    : width_(width), height_(height), tileWidth_(tileWidth), tileHeight_(tileHeight),
      pixelBytes_(pixelBytes) {
  const AVPixelFormat format = pixelBytes == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  context_ = sws_getContext(width, height, format, tileWidth, tileHeight, format, SWS_AREA, nullptr,
                            nullptr, nullptr);
  if (context_ == nullptr) {
    throw HostError("libswscale cannot shrink " + std::to_string(width) + "x" +
                    std::to_string(height) + " frames to " + std::to_string(tileWidth) + "x" +
                    std::to_string(tileHeight) + " tiles");
  }
  // Rows are packed without padding, as the strides in scale assume: a 320x180 RGBA tile takes
  // 230400 bytes.
  tile_.resize(static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight) *
               static_cast<size_t>(pixelBytes));
}

TileScaler::~TileScaler() { sws_freeContext(context_); }

std::span<const uint8_t> TileScaler::scale(std::span<const uint8_t> frame) {
  // sws_scale gets a bare pointer without a length, so a short frame would be read past its end.
  // The sides are widened to size_t first so that the product does not overflow 32 bits.
  if (frame.size() < static_cast<size_t>(width_) * static_cast<size_t>(height_) *
                         static_cast<size_t>(pixelBytes_)) {
    throw HostError("a frame for the contact sheet is smaller than its size");
  }
  const uint8_t *const source[] = {frame.data()};
  const int sourceStride[] = {width_ * pixelBytes_};
  uint8_t *const target[] = {tile_.data()};
  const int targetStride[] = {tileWidth_ * pixelBytes_};
  sws_scale(context_, source, sourceStride, 0, height_, target, targetStride);
  return tile_;
}

} // namespace vq::host
