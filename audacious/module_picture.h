// The module's picture for an area of the interface, ready for a toolkit to paint.
//
// The module draws at the size that fills the area (fillingDrawingSize, drawing_size.h: the area
// itself up to 601 rows, a whole fraction of it above), once per piece of sound, which is what
// moves its peak markers on. Its words (0xFFBBGGRR, red in the lowest byte, as every host of the
// module reads them) are turned into 0x00RRGGBB words, the layout of cairo's RGB24 and of Qt's
// QImage::Format_RGB32; the toolkit scales that picture up by size().factorX x factorY in whole
// blocks and cuts size().cropLeft and cropTop off, so that it covers the area exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/drawing_size.h"
#include "playerkit/module_loader.h"

namespace vq::audacious {

class ModulePicture {
public:
  // The rows the module draws for an area of `width` x `height` (0 for an empty area).
  static int32_t moduleRows(int32_t width, int32_t height);

  // Has `module` draw `record` for an area of `width` x `height`; an empty area draws nothing.
  void draw(const host::LoadedModule &module,
            std::span<const uint8_t, VQ_ANALYSIS_RECORD_SIZE> record, int32_t width,
            int32_t height);

  // What the module drew last: its size, and its words row by row (empty before the first).
  const host::DrawingSize &size() const { return size_; }
  const std::vector<uint32_t> &words() const { return shown_; }

private:
  host::DrawingSize size_;
  std::vector<uint32_t> pixels_; // the module's words
  std::vector<uint32_t> shown_;
};

} // namespace vq::audacious
