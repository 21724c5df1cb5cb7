// RGBA frames to the Y'CbCr layout the encoder takes, through libswscale: BT.709 matrix,
// limited ("TV") range, 4:2:0 chroma, as H.264 and VP9 video of this kind is tagged and shown.
// Done in the host, on the thread that feeds the encoder, it halves what goes through the pipe
// (1.5 bytes a pixel instead of 4; 2.5 with alpha) and takes the conversion off ffmpeg's hands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct SwsContext;

namespace vq::host {

class YuvConverter {
public:
  // `withAlpha`: yuva420p (a fourth, full-size plane of alpha), else yuv420p. Width and height
  // even. Throws a HostError if libswscale cannot convert at this size.
  YuvConverter(int32_t width, int32_t height, bool withAlpha);
  ~YuvConverter();
  YuvConverter(const YuvConverter &) = delete;
  YuvConverter &operator=(const YuvConverter &) = delete;

  // One frame of width x height x 4 bytes (R, G, B, A) -> the planes Y, Cb, Cr (and A), one
  // after the other without gaps, as ffmpeg's rawvideo reads them. Valid until the next call.
  std::span<const uint8_t> convert(std::span<const uint8_t> rgba);

  // Bytes of one converted frame.
  static size_t frameBytes(int32_t width, int32_t height, bool withAlpha);

private:
  int32_t width_;
  int32_t height_;
  bool withAlpha_;
  SwsContext *context_ = nullptr;
  std::vector<uint8_t> planes_;
};

} // namespace vq::host
