// Scales the module's frame up to the picture by whole factors (playerkit/drawing_size.h):
// nearest neighbour, each module pixel an exact factorX x factorY block, so the pixels stay
// crisp; or, asked for, libswscale's bicubic filter, which smooths the blocks' edges.
//
// The nearest-neighbour copy is done here rather than by libswscale, whose point filter on RGBA
// (libswscale 6.7) changes the red of about half the pixels by one: a copy must be exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "playerkit/drawing_size.h"

struct SwsContext;

namespace vq::host {

class FrameScaler {
public:
  // Module frames of `size` to pictures of `outputWidth` x `outputHeight`. Throws a HostError if
  // libswscale refuses the sizes.
  FrameScaler(const DrawingSize &size, int32_t outputWidth, int32_t outputHeight,
              ScaleFilter filter);
  ~FrameScaler();
  FrameScaler(const FrameScaler &) = delete;
  FrameScaler &operator=(const FrameScaler &) = delete;

  // `words`: the module's frame, packed 0xAABBGGRR, `pitch` words per row. `out`: the picture's
  // pixels, rows top first, R, G, B and with `withAlpha` A each; resized to fit.
  void scale(const uint32_t *words, int32_t pitch, std::vector<uint8_t> &out, bool withAlpha);

private:
  void scaleNearest(const uint32_t *words, int32_t pitch, uint8_t *out, size_t channels) const;
  void scaleSmooth(const uint32_t *words, int32_t pitch, uint8_t *out, size_t channels);

  DrawingSize size_;
  int32_t outputWidth_;
  int32_t outputHeight_;
  std::vector<int32_t> columns_;  // nearest neighbour: each picture column's module column
  SwsContext *context_ = nullptr; // the smooth filter only
  std::vector<uint8_t> drawn_;    // the smooth filter: the module's frame as RGBA bytes
  std::vector<uint8_t> scaled_;   // and scaled, before the crop
};

} // namespace vq::host
