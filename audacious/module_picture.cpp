/*
 * Turns an analysis record into the words a toolkit paints: the module renders into one buffer,
 * and a second of the same length takes the converted colours. Painting reads only the second, so
 * it can be repeated without running the module.
 */
#include "audacious/module_picture.h"

#include <algorithm>

namespace vq::audacious {
namespace {

// The module's word (red in the lowest byte) as a 0x00RRGGBB word.
uint32_t toRgb(uint32_t word) {
  // For example, 0xFF102030 has red 0x30, green 0x20 and blue 0x10, and becomes 0x00302010.
  const uint32_t red = word & 0xFFu;
  const uint32_t green = (word >> 8) & 0xFFu;
  const uint32_t blue = (word >> 16) & 0xFFu;
  return (red << 16) | (green << 8) | blue;
}

constexpr uint32_t kBlack = 0xFF000000u;

} // namespace

int32_t ModulePicture::moduleRows(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? host::fillingDrawingSize(width, height).height : 0;
}

void ModulePicture::draw(const host::LoadedModule &module,
                         std::span<const uint8_t, VQ_ANALYSIS_RECORD_SIZE> record, int32_t width,
                         int32_t height) {
  // An empty area leaves the last picture and its size as they were.
  if (width <= 0 || height <= 0) {
    return;
  }
  const host::DrawingSize size = host::fillingDrawingSize(width, height);
  const auto count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  if (!(size == size_) || shown_.size() != count) {
    size_ = size;
    pixels_.assign(count, kBlack);
    shown_.assign(count, 0);
  }
  // What the module leaves undrawn is the background: black.
  std::fill(pixels_.begin(), pixels_.end(), kBlack);
  module.render(pixels_.data(), size.width, size.height, size.width, record.data());
  std::transform(pixels_.begin(), pixels_.end(), shown_.begin(), toRgb);
}

} // namespace vq::audacious
