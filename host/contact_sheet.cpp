/*
 * Picks frames spread evenly over a track and gathers their pictures in one pixel buffer. The
 * constructor sizes the buffer from the grid and paints it with the gap colour, place() overwrites
 * one cell at a time in any order, and write() hands the whole buffer to the PNG writer. A cell
 * that is never placed therefore keeps the gap colour.
 */
#include "host/contact_sheet.h"

#include <algorithm>
#include <cstddef>

#include "host/png_output.h"

namespace vq::host {
namespace {

constexpr uint8_t kOpaqueAlpha = 0xFF;

} // namespace

std::vector<int64_t> sheetFrames(int64_t frames, int32_t tiles) {
  std::vector<int64_t> chosen;
  for (int64_t i = 0; i < tiles; ++i) {
    // For 100 frames and 4 tiles this gives 100 / 8 = 12, then 37, 62 and 87.
    chosen.push_back((2 * i + 1) * frames / (2 * static_cast<int64_t>(tiles)));
  }
  return chosen;
}

int32_t ContactSheet::columnsFor(int32_t tiles) {
  int32_t columns = 1;
  // Integers avoid a rounded square root: 5 tiles stop at 3, since 2 * 2 < 5 <= 3 * 3.
  while (columns * columns < tiles) {
    ++columns;
  }
  return columns;
}

int64_t ContactSheet::widthFor(int32_t tiles, int32_t tileWidth) {
  const int64_t columns = columnsFor(tiles);
  return columns * tileWidth + (columns + 1) * kSheetGap;
}

int64_t ContactSheet::heightFor(int32_t tiles, int32_t tileHeight) {
  const int64_t columns = columnsFor(tiles);
  // Rounds up, so a part-filled last row counts: 5 tiles in 3 columns need (5 + 2) / 3 = 2 rows.
  const int64_t rows = (tiles + columns - 1) / columns;
  return rows * tileHeight + (rows + 1) * kSheetGap;
}

ContactSheet::ContactSheet(int32_t tiles, int32_t tileWidth, int32_t tileHeight, bool withAlpha)
    : tiles_(tiles), tileWidth_(tileWidth), tileHeight_(tileHeight), withAlpha_(withAlpha),
      columns_(columnsFor(tiles)), width_(static_cast<int32_t>(widthFor(tiles, tileWidth))),
      height_(static_cast<int32_t>(heightFor(tiles, tileHeight))) {
  const size_t channels = withAlpha_ ? 4 : 3;
  pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * channels);
  for (size_t i = 0; i < pixels_.size(); i += channels) {
    std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(i), 3, kSheetGapColour);
    if (withAlpha_) {
      pixels_[i + 3] = kOpaqueAlpha;
    }
  }
}

void ContactSheet::place(int32_t index, std::span<const uint8_t> tile) {
  if (index < 0 || index >= tiles_) {
    return;
  }
  const size_t channels = withAlpha_ ? 4 : 3;
  const auto tileRow = static_cast<size_t>(tileWidth_) * channels;
  const auto sheetRow = static_cast<size_t>(width_) * channels;
  // With tiles 100 wide in 3 columns, index 4 is in column 1 and starts at 8 + 1 * 108 = 116.
  const auto left = static_cast<size_t>(kSheetGap + (index % columns_) * (tileWidth_ + kSheetGap));
  const auto top = static_cast<size_t>(kSheetGap + (index / columns_) * (tileHeight_ + kSheetGap));
  // A tile with too few bytes is skipped whole, so the row copies below cannot read past its end.
  if (tile.size() < tileRow * static_cast<size_t>(tileHeight_)) {
    return;
  }
  for (size_t y = 0; y < static_cast<size_t>(tileHeight_); ++y) {
    std::copy_n(tile.begin() + static_cast<ptrdiff_t>(y * tileRow), tileRow,
                pixels_.begin() + static_cast<ptrdiff_t>((top + y) * sheetRow + left * channels));
  }
}

void ContactSheet::write(const std::string &path) const {
  writePng(path, pixels_, width_, height_, withAlpha_);
}

} // namespace vq::host
