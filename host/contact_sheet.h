// A contact sheet: N frames spread over the track, laid out in a grid in one PNG.
//
// Frame i of N (0-based) is the one in the middle of the i-th of N equal parts of the track:
// floor((2i + 1) * frames / (2N)). The grid has ceil(sqrt(N)) columns and as many rows as
// needed, filled row by row; tiles are the render size, kSheetGap pixels apart, and the gaps and
// any empty cells are kSheetGapColour (opaque, also on a transparent sheet, so tiles stand out).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vq::host {

inline constexpr int32_t kSheetGap = 8;
inline constexpr uint8_t kSheetGapColour = 0x30; // dark grey, the same in R, G and B

// The frames that a sheet of `tiles` frames shows, in order; needs 1 <= tiles <= frames.
std::vector<int64_t> sheetFrames(int64_t frames, int32_t tiles);

class ContactSheet {
public:
  ContactSheet(int32_t tiles, int32_t tileWidth, int32_t tileHeight, bool withAlpha);

  // The sheet's size for these tiles (for validating before any work).
  static int32_t columnsFor(int32_t tiles);
  static int64_t widthFor(int32_t tiles, int32_t tileWidth);
  static int64_t heightFor(int32_t tiles, int32_t tileHeight);

  // Copies tile `index` (its pixels in the byte layout of FrameBuffer::copyOut) into place.
  void place(int32_t index, std::span<const uint8_t> tile);
  void write(const std::string &path) const;

private:
  int32_t tiles_;
  int32_t tileWidth_;
  int32_t tileHeight_;
  bool withAlpha_;
  int32_t columns_;
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> pixels_;
};

} // namespace vq::host
