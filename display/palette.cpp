/*
 * Builds the table of gradient colours by distance from the centre row and keeps it between
 * frames. refreshPalette compares byte sizes and, on a mismatch, frees the old block and fills a
 * new one through gradientColour. Settings are read only during a rebuild, so changed colours need
 * releasePalette first.
 */
#include "display/palette.h"

#include <cstdint>
#include <limits>

#include "display/colour.h"

namespace vq {

namespace {

constexpr int32_t kBytesPerEntry = 4;

} // namespace

uint32_t gradientColour(const Settings &settings, float halfHeight, int32_t distance) noexcept {
  const double minHue = static_cast<double>(settings.MinHue);
  const double maxHue = static_cast<double>(settings.MaxHue);
  // Height 4 gives 2 / 2 = 1 at the last entry, exactly MaxHue; height 5 gives 2 / 2.5 = 0.8.
  // Height 0 gives 0 / 0, a NaN hue, which hsvToRgb turns grey.
  const double position = static_cast<double>(distance) / static_cast<double>(halfHeight);
  const float hue = static_cast<float>(minHue + position * (maxHue - minHue));
  const Rgb rgb = hsvToRgb(hue, settings.Saturation, settings.Brightness);
  return packPixel(componentByte(rgb.red), componentByte(rgb.green), componentByte(rgb.blue),
                   settings.Inverted != 0);
}

bool refreshPalette(GradientPalette &palette, const Settings &settings, int32_t height,
                    const DisplayAllocator &allocator) noexcept {
  const int32_t centreRow = centreRowOf(height);
  const int64_t entryCount = static_cast<int64_t>(centreRow) + 1;
  if (entryCount < 0) {
    return false; // a negative size: nothing to build, and nothing to draw at such a height
  }
  const int64_t bytes = entryCount * kBytesPerEntry;
  if (bytes > std::numeric_limits<int32_t>::max()) {
    releasePalette(palette, allocator);
    return false;
  }
  const auto requiredBytes = static_cast<int32_t>(bytes);
  // Heights 720 and 721 both need 361 entries, 1444 bytes, so either reuses the other's colours.
  if (requiredBytes == palette.paletteBytes) {
    return true;
  }

  // Also resets the key, so a failed allocation cannot leave a matching size beside a freed
  // pointer.
  releasePalette(palette, allocator);
  // An empty palette (heights -2 and -3) needs no storage.
  uint32_t *entries = nullptr;
  if (bytes != 0) {
    entries = static_cast<uint32_t *>(allocator.allocate(static_cast<size_t>(bytes)));
    if (entries == nullptr) {
      return false;
    }
  }
  palette.entries = entries;
  palette.paletteBytes = requiredBytes;

  const auto halfHeight = static_cast<float>(static_cast<double>(height) * 0.5);
  // With centreRow -1 the loop never runs, so null entries stay untouched.
  for (int32_t distance = 0; distance <= centreRow; ++distance) {
    palette.entries[distance] = gradientColour(settings, halfHeight, distance);
  }
  return true;
}

void releasePalette(GradientPalette &palette, const DisplayAllocator &allocator) noexcept {
  allocator.release(palette.entries);
  palette = kNoPalette;
}

} // namespace vq
