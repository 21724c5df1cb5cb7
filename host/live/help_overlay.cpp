/*
 * Lays the help items out in rows and paints them over the bottom of the window. drawHelp tries
 * scales from kMaxScale down, has rowsOf break the items anew for each, and keeps the first layout
 * that is low enough. It then fills the band and has drawText add one square per lit font pixel.
 * The rows hold pointers into the caller's items, so that vector must stay unchanged while they
 * are in use.
 */
#include "host/live/help_overlay.h"

#include <algorithm>
#include <cstddef>

#include "host/common/pixel_font.h"

namespace vq::host {
namespace {

constexpr int kAdvance = kGlyphAdvance;
constexpr int kLineHeight = kGlyphHeight + 3;
constexpr int kItemGap = 3; // letters' room between two items
constexpr int kMaxScale = 3;
constexpr Uint8 kBandAlpha = 190;
constexpr Uint8 kTextLevel = 235;

int textWidth(const std::string &text, int scale) { return fontTextWidth(text, scale); }

// The items in rows of at most `width` pixels at `scale`; empty if one item alone is wider.
std::vector<std::vector<const std::string *>> rowsOf(const std::vector<std::string> &items,
                                                     int width, int scale) {
  std::vector<std::vector<const std::string *>> rows;
  int used = 0;
  for (const std::string &item : items) {
    const int itemWidth = textWidth(item, scale);
    // One advance stays free at each side. An item too wide for that fails the whole layout, which
    // sends drawHelp to the next smaller scale.
    if (itemWidth + 2 * kAdvance * scale > width) {
      return {};
    }
    const int gap = kItemGap * kAdvance * scale;
    // With an advance of 6, scale 1 and width 100, 88 pixels are usable: items of 40 and 30 with
    // the gap of 18 just fill one row.
    if (rows.empty() || used + gap + itemWidth > width - 2 * kAdvance * scale) {
      rows.emplace_back();
      used = 0;
    } else {
      used += gap;
    }
    rows.back().push_back(&item);
    used += itemWidth;
  }
  return rows;
}

void drawText(SDL_Renderer *renderer, const std::string &text, int x, int y, int scale,
              std::vector<SDL_Rect> &rects) {
  rects.clear();
  forEachFontPixel(text, x, y, scale, [&](int32_t left, int32_t top) {
    rects.push_back({left, top, scale, scale});
  });
  SDL_RenderFillRects(renderer, rects.data(), static_cast<int>(rects.size()));
}

} // namespace

void drawHelp(SDL_Renderer *renderer, int32_t width, int32_t height,
              const std::vector<std::string> &items) {
  // The largest scale at which the rows take at most a third of the height.
  int scale = kMaxScale;
  std::vector<std::vector<const std::string *>> rows;
  // With glyphs 7 high, two rows at scale 3 need (2 * 10 + 2) * 3 = 66 pixels, so a window at
  // least 198 high. If no scale fits, or there are no items, the loop ends with scale at 0.
  for (; scale >= 1; --scale) {
    rows = rowsOf(items, width, scale);
    const int bandHeight = (static_cast<int>(rows.size()) * kLineHeight + 2) * scale;
    if (!rows.empty() && bandHeight <= height / 3) {
      break;
    }
  }
  if (scale < 1 || rows.empty()) {
    return;
  }
  const int bandHeight = (static_cast<int>(rows.size()) * kLineHeight + 2) * scale;
  const SDL_Rect band{0, height - bandHeight, width, bandHeight};
  // Without blending the alpha would have no effect and the band would hide the picture under it.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, kBandAlpha);
  SDL_RenderFillRect(renderer, &band);
  SDL_SetRenderDrawColor(renderer, kTextLevel, kTextLevel, kTextLevel, SDL_ALPHA_OPAQUE);

  std::vector<SDL_Rect> rects;
  int y = band.y + 2 * scale;
  for (const auto &row : rows) {
    int x = 2 * kAdvance * scale / 2;
    for (const std::string *item : row) {
      drawText(renderer, *item, x, y, scale, rects);
      x += textWidth(*item, scale) + kItemGap * kAdvance * scale;
    }
    y += kLineHeight * scale;
  }
}

} // namespace vq::host
