// RGBA frames from the module into the pixel layout an encoder takes, by libswscale: Y'CbCr with
// the BT.709 matrix in limited range (16 .. 235, chroma 16 .. 240), full chroma interpolation and
// accurate rounding so the colours come back as drawn; alpha, where the layout has it, as it is.
// RGBA is copied as it is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "playerkit/drawing_size.h"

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
  // The module's frames of `drawing`, to be enlarged by nearest neighbour to pictures of width x
  // height in `out`: converted at the module's size, then enlarged plane by plane, which gives
  // the same bytes as enlarging the RGBA frame first and converting that, for a quarter of the
  // conversion. Only where enlargesExactly says so.
  FrameConverter(const DrawingSize &drawing, int32_t width, int32_t height, AVPixelFormat out);
  ~FrameConverter();
  FrameConverter(const FrameConverter &) = delete;
  FrameConverter &operator=(const FrameConverter &) = delete;

  // Whether the module's frames of `drawing` may be enlarged after conversion to `out`: 4:2:0
  // (with alpha or without) and each 2x2 block of the picture within one module pixel (even
  // factors and crops), so that each chroma sample is one module pixel's.
  static bool enlargesExactly(const DrawingSize &drawing, AVPixelFormat out);

  // `rgba`: width x height pixels (the module's size where the converter enlarges), R, G, B, A
  // each, top row first; `frame` has buffers of the picture's size and the converter's layout.
  void convert(std::span<const uint8_t> rgba, AVFrame &frame);

private:
  void enlarge(AVFrame &frame) const;

  int32_t width_; // of the frames taken
  int32_t height_;
  SwsContext *context_ = nullptr; // none for RGBA
  // Enlarging: the module column of each picture column and the module row of each picture row
  // (luma and alpha, then chroma), and the frame converted at the module's size.
  std::vector<int32_t> columns_;
  std::vector<int32_t> chromaColumns_;
  std::vector<int32_t> rows_;
  std::vector<int32_t> chromaRows_;
  AVFrame *drawn_ = nullptr;
};

// Says in the encoder, and in a frame, what the conversion makes: BT.709 in limited range. The
// file then says so too, since players assume BT.709 for video of this kind, and the colours come
// back as drawn.
void describeColours(AVCodecContext &context);
void describeColours(AVFrame &frame);

// A frame with buffers of that size and layout. Throws a HostError if there is no memory.
AVFrame *allocateFrame(int32_t width, int32_t height, AVPixelFormat format);

} // namespace vq::host
