// RGBA frames from the module into the pixel layout an encoder takes, by libswscale: Y'CbCr with
// the BT.709 matrix in limited range (16 .. 235, chroma 16 .. 240), full chroma interpolation and
// accurate rounding so the colours come back as drawn; alpha, where the layout has it, as it is.
// RGBA is copied as it is.
#pragma once

#include <cstdint>
#include <span>

extern "C" {
#include <libavutil/pixfmt.h>
struct AVCodecContext;
struct AVFrame;
struct SwsContext;
}

namespace vq::host {

class FrameConverter {
public:
  // Throws a HostError if libswscale cannot make that conversion.
  FrameConverter(int32_t width, int32_t height, AVPixelFormat out);
  ~FrameConverter();
  FrameConverter(const FrameConverter &) = delete;
  FrameConverter &operator=(const FrameConverter &) = delete;

  // `rgba`: width x height pixels, R, G, B, A each, top row first; `frame` has buffers of the
  // converter's size and layout.
  void convert(std::span<const uint8_t> rgba, AVFrame &frame);

private:
  int32_t width_;
  int32_t height_;
  SwsContext *context_ = nullptr; // none for RGBA
};

// Says in the encoder, and in a frame, what the conversion makes: BT.709 in limited range. The
// file then says so too, since players assume BT.709 for video of this kind, and the colours come
// back as drawn.
void describeColours(AVCodecContext &context);
void describeColours(AVFrame &frame);

// A frame with buffers of that size and layout. Throws a HostError if there is no memory.
AVFrame *allocateFrame(int32_t width, int32_t height, AVPixelFormat format);

} // namespace vq::host
