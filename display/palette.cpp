#include "display/palette.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "display/colour.h"

namespace vq {

namespace {

constexpr int32_t kBytesPerEntry = 4;

} // namespace

uint32_t gradientColour(const Settings &settings, float halfHeight, int32_t distance) noexcept {
  const double minHue = static_cast<double>(settings.MinHue);
  const double maxHue = static_cast<double>(settings.MaxHue);
  const double position = static_cast<double>(distance) / static_cast<double>(halfHeight);
  const float hue = static_cast<float>(minHue + position * (maxHue - minHue));
  const Rgb rgb = hsvToRgb(hue, settings.Saturation, settings.Brightness);
  return packPixel(componentByte(rgb.red), componentByte(rgb.green), componentByte(rgb.blue),
                   settings.Inverted != 0);
}

bool refreshPalette(GradientPalette &palette, const Settings &settings, int32_t height) noexcept {
  const int32_t centreRow = centreRowOf(height);
  const int64_t entryCount = static_cast<int64_t>(centreRow) + 1;
  if (entryCount < 0) {
    return false; // a negative size: nothing to build, and nothing to draw at such a height
  }
  const int64_t bytes = entryCount * kBytesPerEntry;
  if (bytes > std::numeric_limits<int32_t>::max()) {
    releasePalette(palette);
    return false;
  }
  const auto requiredBytes = static_cast<int32_t>(bytes);
  if (requiredBytes == palette.paletteBytes) {
    return true;
  }

  releasePalette(palette);
  // malloc(0) may return null; an empty palette needs no storage, so it is not a failure.
  auto *entries = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(bytes)));
  if (entries == nullptr && bytes != 0) {
    return false;
  }
  palette.entries = entries;
  palette.paletteBytes = requiredBytes;

  const auto halfHeight = static_cast<float>(static_cast<double>(height) * 0.5);
  for (int32_t distance = 0; distance <= centreRow; ++distance) {
    palette.entries[distance] = gradientColour(settings, halfHeight, distance);
  }
  return true;
}

void releasePalette(GradientPalette &palette) noexcept {
  std::free(palette.entries);
  palette = kNoPalette;
}

} // namespace vq
