/*
 * Turns RGBA pictures without row padding into the frame layout an encoder takes, on one of three
 * paths that the constructor fixes. With no libswscale context the rows are copied; with a context
 * alone the picture is converted straight into the caller's frame. With a context and a drawn
 * frame it is converted at the module's size first, then spread over the larger planes through
 * index tables built once. The colour descriptions set on the encoder and on frames state the
 * matrix and range that the conversion uses, so the two must change together.
 */
#include "host/output/frame_conversion.h"

#include <cstring>
#include <vector>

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

// The caller owns the returned context and frees it with sws_freeContext.
SwsContext *converterTo(int32_t width, int32_t height, AVPixelFormat out) {
  // SWS_POINT because nothing is scaled.
  SwsContext *context =
      sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, out,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    throw HostError("libswscale cannot convert " + std::to_string(width) + "x" +
                    std::to_string(height) + " RGBA frames to Y'CbCr");
  }
  // libswscale defaults to the BT.601 matrix; without this call the samples would not match the
  // BT.709 that describeColours declares, and colours would shift in players.
  const int *const bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, bt709, kFullRange, bt709, kLimitedRange, 0, kUnity, kUnity);
  return context;
}

// Row `y` of `to` from the picture's rows: each from the drawn row `rows[y]` through `columns`.
void enlargePlane(const AVFrame &from, int plane, const std::vector<int32_t> &columns,
                  const std::vector<int32_t> &rows, AVFrame &to, int toPlane) {
  // No row is made yet; -1 matches no module row, so the first picture row is built in full.
  int32_t madeFrom = -1;
  const uint8_t *made = nullptr;
  const size_t width = columns.size();
  for (size_t y = 0; y < rows.size(); ++y) {
    uint8_t *const row = to.data[toPlane] + static_cast<ptrdiff_t>(y) * to.linesize[toPlane];
    // Equal entries are adjacent because the row tables never decrease. With factorY 4 and no crop
    // they read 0, 0, 0, 0, 1: picture row 0 is built, rows 1 to 3 are copied from it.
    if (rows[y] == madeFrom) {
      std::memcpy(row, made, width); // the rows of one block are copies of its first
      continue;
    }
    const uint8_t *const source =
        from.data[plane] + static_cast<ptrdiff_t>(rows[y]) * from.linesize[plane];
    for (size_t x = 0; x < width; ++x) {
      row[x] = source[columns[x]];
    }
    madeFrom = rows[y];
    made = row;
  }
}

} // namespace

FrameConverter::FrameConverter(int32_t width, int32_t height, AVPixelFormat out)
    : width_(width), height_(height) {
  if (out == AV_PIX_FMT_RGBA) {
    return;
  }
  context_ = converterTo(width, height, out);
}

// Odd values would let a 2x2 block straddle module pixels: with factor 3, picture columns 2 and 3
// fall in module columns 0 and 1, and their shared chroma would be a mix that enlarge() cannot
// make.
bool FrameConverter::enlargesExactly(const DrawingSize &drawing, AVPixelFormat out) {
  return (out == AV_PIX_FMT_YUV420P || out == AV_PIX_FMT_YUVA420P) && drawing.scaled() &&
         drawing.factorX % 2 == 0 && drawing.factorY % 2 == 0 && drawing.cropLeft % 2 == 0 &&
         drawing.cropTop % 2 == 0;
}

FrameConverter::FrameConverter(const DrawingSize &drawing, int32_t width, int32_t height,
                               AVPixelFormat out)
    : width_(drawing.width), height_(drawing.height) {
  // The intermediate is 4:4:4 so that every module pixel keeps chroma of its own for the tables to
  // pick.
  const AVPixelFormat full = out == AV_PIX_FMT_YUVA420P ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
  context_ = converterTo(drawing.width, drawing.height, full);
  try {
    drawn_ = allocateFrame(drawing.width, drawing.height, full);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    sws_freeContext(context_);
    throw;
  }
  columns_.resize(static_cast<size_t>(width));
  // With factorX 4 and cropLeft 2, picture columns 0 and 1 show module column 0, and columns 2 to
  // 5 show column 1.
  for (int32_t x = 0; x < width; ++x) {
    columns_[static_cast<size_t>(x)] = (x + drawing.cropLeft) / drawing.factorX;
  }
  chromaColumns_.resize(static_cast<size_t>(width / 2));
  // Chroma column x stands for picture columns 2x and 2x + 1 and looks up the left one: with
  // factorX 4 and cropLeft 2, x = 0, 1, 2, 3 gives module columns 0, 1, 1, 2.
  for (int32_t x = 0; x < width / 2; ++x) {
    chromaColumns_[static_cast<size_t>(x)] = (2 * x + drawing.cropLeft) / drawing.factorX;
  }
  rows_.resize(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    rows_[static_cast<size_t>(y)] = (y + drawing.cropTop) / drawing.factorY;
  }
  chromaRows_.resize(static_cast<size_t>(height / 2));
  for (int32_t y = 0; y < height / 2; ++y) {
    chromaRows_[static_cast<size_t>(y)] = (2 * y + drawing.cropTop) / drawing.factorY;
  }
}

// Both calls accept null, so this serves all three kinds of converter.
FrameConverter::~FrameConverter() {
  sws_freeContext(context_);
  av_frame_free(&drawn_);
}

void FrameConverter::enlarge(AVFrame &frame) const {
  enlargePlane(*drawn_, 0, columns_, rows_, frame, 0);
  // 4:2:0 chroma: each sample is the module pixel of its block's top left picture pixel, whose
  // four pixels are that one module pixel's
  enlargePlane(*drawn_, 1, chromaColumns_, chromaRows_, frame, 1);
  enlargePlane(*drawn_, 2, chromaColumns_, chromaRows_, frame, 2);
  // Alpha is not subsampled in 4:2:0 with alpha, so it goes through the full-size tables like
  // luma.
  if (drawn_->format == AV_PIX_FMT_YUVA444P) {
    enlargePlane(*drawn_, 3, columns_, rows_, frame, 3);
  }
}

// The size of `rgba` is not checked: it must hold 4 * width_ * height_ bytes.
void FrameConverter::convert(std::span<const uint8_t> rgba, AVFrame &frame) {
  const int rowBytes = 4 * width_;
  if (drawn_ != nullptr) {
    const uint8_t *const source[1] = {rgba.data()};
    const int sourceStride[1] = {rowBytes};
    sws_scale(context_, source, sourceStride, 0, height_, drawn_->data, drawn_->linesize);
    enlarge(frame);
    return;
  }
  if (context_ == nullptr) {
    // Row by row, since the frame's linesize may be wider than the pixels in it.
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

// The caller owns the frame and frees it with av_frame_free. If only the buffers fail, the empty
// frame is freed before the throw.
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
