// The host's own 5 x 7 pixel font, for the few words it draws itself outside the module's
// pixels: the live window's key help and the times on a contact sheet's tiles.
//
// It has upper-case letters, digits, space and / - : . , ( ) < > =; anything else is a blank.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq::host {

inline constexpr int32_t kGlyphWidth = 5;
inline constexpr int32_t kGlyphHeight = 7;
inline constexpr int32_t kGlyphAdvance = kGlyphWidth + 1; // one column between letters

// The width in pixels of `text` at `scale` (each font pixel a scale x scale square).
inline int32_t fontTextWidth(std::string_view text, int32_t scale) {
  return static_cast<int32_t>(text.size()) * kGlyphAdvance * scale;
}

// Calls lit(x, y) for the top left corner of every lit font pixel of `text` drawn with its top
// left corner at (x, y), each pixel a scale x scale square.
template <typename Lit>
void forEachFontPixel(std::string_view text, int32_t x, int32_t y, int32_t scale, Lit &&lit);

// The seven rows of `letter`'s glyph, bit 4 the leftmost pixel; all zero for a blank.
uint32_t glyphRows(char letter, int32_t row);

template <typename Lit>
void forEachFontPixel(std::string_view text, int32_t x, int32_t y, int32_t scale, Lit &&lit) {
  for (const char letter : text) {
    for (int32_t row = 0; row < kGlyphHeight; ++row) {
      const uint32_t bits = glyphRows(letter, row);
      for (int32_t column = 0; column < kGlyphWidth; ++column) {
        if ((bits >> (kGlyphWidth - 1 - column) & 1U) != 0) {
          lit(x + column * scale, y + row * scale);
        }
      }
    }
    x += kGlyphAdvance * scale;
  }
}

} // namespace vq::host
