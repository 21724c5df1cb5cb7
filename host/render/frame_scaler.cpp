/*
 * Enlarges the module's drawing by whole factors and cuts the output picture out of the
 * enlargement. The constructor settles the method: Nearest prepares a column table and leaves
 * context_ null, any other filter sets up a bicubic libswscale context with two work buffers.
 * scale() sizes the output and picks the path by testing context_. The smooth path reuses its
 * buffers from call to call, so one object can scale only one frame at a time.
 */
#include "host/render/frame_scaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr size_t kRgba = 4;

// One packed word as R, G, B (and A) bytes.
void putPixel(uint32_t word, uint8_t *to, size_t channels) {
  to[0] = static_cast<uint8_t>(word);       // red: bits 0-7
  to[1] = static_cast<uint8_t>(word >> 8);  // green: bits 8-15
  to[2] = static_cast<uint8_t>(word >> 16); // blue: bits 16-23
  if (channels == kRgba) {
    to[3] = static_cast<uint8_t>(word >> 24); // alpha: bits 24-31
  }
}

std::string sizeText(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

FrameScaler::FrameScaler(const DrawingSize &size, int32_t outputWidth, int32_t outputHeight,
                         ScaleFilter filter)
    : size_(size), outputWidth_(outputWidth), outputHeight_(outputHeight) {
  if (filter == ScaleFilter::Nearest) {
    // the module column of each picture column, once, so no row divides
    columns_.resize(static_cast<size_t>(outputWidth));
    for (int32_t x = 0; x < outputWidth; ++x) {
      // With cropLeft 1 and factorX 3, picture columns 0 and 1 show module column 0, and columns 2
      // to 4 show column 1.
      columns_[static_cast<size_t>(x)] = (x + size.cropLeft) / size.factorX;
    }
    return;
  }
  // The whole drawing is enlarged and cropped afterwards, so crop offset plus output size must
  // stay within these dimensions; scaleSmooth does not check it.
  const int32_t scaledWidth = size.width * size.factorX;
  const int32_t scaledHeight = size.height * size.factorY;
  context_ =
      sws_getContext(size.width, size.height, AV_PIX_FMT_RGBA, scaledWidth, scaledHeight,
                     AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (context_ == nullptr) {
    throw HostError("libswscale cannot scale " + sizeText(size.width, size.height) + " frames to " +
                    sizeText(scaledWidth, scaledHeight));
  }
  drawn_.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * kRgba);
  scaled_.resize(static_cast<size_t>(scaledWidth) * static_cast<size_t>(scaledHeight) * kRgba);
}

// sws_freeContext accepts null, which is what the Nearest filter leaves here.
FrameScaler::~FrameScaler() { sws_freeContext(context_); }

void FrameScaler::scale(const uint32_t *words, int32_t pitch, std::vector<uint8_t> &out,
                        bool withAlpha) {
  const size_t channels = withAlpha ? kRgba : 3;
  // A caller that passes the same vector for each frame pays for the allocation once, as the size
  // does not change while withAlpha stays the same.
  out.resize(static_cast<size_t>(outputWidth_) * static_cast<size_t>(outputHeight_) * channels);
  if (context_ == nullptr) {
    scaleNearest(words, pitch, out.data(), channels);
  } else {
    scaleSmooth(words, pitch, out.data(), channels);
  }
}

void FrameScaler::scaleNearest(const uint32_t *words, int32_t pitch, uint8_t *out,
                               size_t channels) const {
  const size_t rowBytes = static_cast<size_t>(outputWidth_) * channels;
  const uint8_t *madeRow = nullptr; // the picture row made from `madeFrom`
  // No source row is negative, so -1 makes the first picture row always be built.
  int32_t madeFrom = -1;
  for (int32_t y = 0; y < outputHeight_; ++y) {
    uint8_t *const row = out + static_cast<size_t>(y) * rowBytes;
    // This never decreases as y grows, so rows with the same source are neighbours and remembering
    // one made row is enough. With cropTop 2 and factorY 4, rows 0 and 1 come from module row 0,
    // rows 2 to 5 from row 1.
    const int32_t from = (y + size_.cropTop) / size_.factorY;
    if (from == madeFrom) {
      // the rows of one block are copies of its first
      std::memcpy(row, madeRow, rowBytes);
      continue;
    }
    const uint32_t *const source = words + static_cast<size_t>(from) * static_cast<size_t>(pitch);
    uint8_t *to = row;
    // Testing the channel count once per row gives putPixel a constant in each loop, so its own
    // test can drop out when inlined.
    if (channels == kRgba) {
      for (const int32_t column : columns_) {
        putPixel(source[column], to, kRgba);
        to += kRgba;
      }
    } else {
      for (const int32_t column : columns_) {
        putPixel(source[column], to, 3);
        to += 3;
      }
    }
    madeRow = row;
    madeFrom = from;
  }
}

void FrameScaler::scaleSmooth(const uint32_t *words, int32_t pitch, uint8_t *out, size_t channels) {
  // the module's words as RGBA bytes, whatever the machine's byte order
  uint8_t *to = drawn_.data();
  // Copying also drops the pitch: drawn_ holds rows of exactly size_.width pixels, which is what
  // sourceStride tells libswscale.
  for (int32_t y = 0; y < size_.height; ++y) {
    const uint32_t *const row = words + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    for (int32_t x = 0; x < size_.width; ++x, to += kRgba) {
      putPixel(row[x], to, kRgba);
    }
  }
  const int32_t scaledWidth = size_.width * size_.factorX;
  const uint8_t *const source[] = {drawn_.data()};
  const int sourceStride[] = {size_.width * static_cast<int>(kRgba)};
  uint8_t *const target[] = {scaled_.data()};
  const int targetStride[] = {scaledWidth * static_cast<int>(kRgba)};
  // The frame goes in as a single slice from row 0 to its full height, so scaled_ is complete when
  // the call returns.
  sws_scale(context_, source, sourceStride, 0, size_.height, target, targetStride);
  // the crop, into the picture's layout
  const size_t scaledRow = static_cast<size_t>(scaledWidth) * kRgba;
  uint8_t *picture = out;
  for (int32_t y = 0; y < outputHeight_; ++y) {
    // For a scaled width of 1282, a row is 5128 bytes; with cropLeft and cropTop both 1, the
    // picture begins at byte 5128 + 4 = 5132.
    const uint8_t *from = scaled_.data() + static_cast<size_t>(y + size_.cropTop) * scaledRow +
                          static_cast<size_t>(size_.cropLeft) * kRgba;
    if (channels == kRgba) {
      std::memcpy(picture, from, static_cast<size_t>(outputWidth_) * kRgba);
      picture += static_cast<size_t>(outputWidth_) * kRgba;
      continue;
    }
    // Without alpha, three bytes are copied per pixel while the source advances four, which skips
    // the alpha byte.
    for (int32_t x = 0; x < outputWidth_; ++x, from += kRgba, picture += channels) {
      std::memcpy(picture, from, channels);
    }
  }
}

} // namespace vq::host
