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

#include "host/output/output_sink.h"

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
  // The sheet's pixels, in the byte layout of its tiles.
  std::span<const uint8_t> pixels() const { return pixels_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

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

// The output: a contact sheet written as one PNG when the last tile is in.
class SheetSink final : public OutputSink {
public:
  // Checks that the sheet fits kMaxSheetDimension (given as the limit) and that the name may be
  // written.
  SheetSink(const RenderOptions &options, int32_t maxDimension, const InputFiles &inputs);

  std::vector<int64_t> shownFrames(int64_t frameCount) override;
  int32_t pixelBytes() const override { return withAlpha_ ? 4 : 3; }
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override;
  void abort() noexcept override {}
  std::string name() const override { return path_; }

private:
  std::string path_;
  const InputFiles &inputs_;
  int32_t tiles_;
  bool withAlpha_;
  int32_t compression_;
  ContactSheet sheet_;
  std::vector<int64_t> frames_; // the frame of each tile, once the frame count is known
};

} // namespace vq::host
