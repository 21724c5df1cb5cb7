// Colour conversion for the gradient: HSV to RGB in float32, and packing into 32-bit pixels.
#pragma once

#include <cstdint>

namespace vq {

struct Rgb {
  float red;
  float green;
  float blue;
};

// Hexcone HSV to RGB with the hue in sextants (0 and 6 are both red). A hue of -1, or one that
// is not a number, has no hue: the result is grey at `value`. Intermediate products are formed
// in double precision and rounded once to float32.
Rgb hsvToRgb(float hue, float saturation, float value) noexcept;

// A colour component as a byte: trunc(component * 255) mod 256, the product in double.
uint8_t componentByte(float component) noexcept;

// A packed pixel with 0xFF on top. `inverted`: blue, green, red from bit 16 down (the order a
// little-endian RGBA byte buffer reads); otherwise red, green, blue.
uint32_t packPixel(uint8_t red, uint8_t green, uint8_t blue, bool inverted) noexcept;

} // namespace vq
