// A contact sheet: N frames spread over the track, laid out in a grid in one PNG, each tile
// labelled with the time of its frame.
//
// Frame i of N (0-based) is the one in the middle of the i-th of N equal parts of the track:
// floor((2i + 1) * frames / (2N)). The grid has ceil(sqrt(N)) columns and as many rows as
// needed, filled row by row. A tile is the frame shrunk to the tile width (--tile-width, by
// default kDefaultTileWidth or the frame's width if that is less; the height keeps the frame's
// proportions), with a band under it that holds the frame's time ("1:23.4") in the host's pixel
// font. Tiles are kSheetGap pixels apart; the gaps, the bands and any empty cells are
// kSheetGapColour (opaque, also on a transparent sheet, so tiles stand out).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/output/output_sink.h"
#include "host/output/tile_scaler.h"
#include "playerkit/frame_rate.h"

namespace vq::host {

inline constexpr int32_t kSheetGap = 8;
inline constexpr uint8_t kSheetGapColour = 0x30;  // dark grey, the same in R, G and B
inline constexpr uint8_t kSheetLabelLevel = 0xD8; // the time labels: light grey
inline constexpr int32_t kDefaultTileWidth = 480;

// The frames that a sheet of `tiles` frames shows, in order; needs 1 <= tiles <= frames.
std::vector<int64_t> sheetFrames(int64_t frames, int32_t tiles);

// The time at which `frame` starts, as a tile's label: "0:07.5", "12:00.0", "1:02:03.4".
std::string tileTimeText(int64_t frame, FrameRate fps);

// Where everything of a sheet lies, from the tile count, the frame size and the tile width.
struct SheetLayout {
  int32_t tiles = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  int32_t labelScale = 1;  // each font pixel a labelScale x labelScale square
  int32_t labelHeight = 0; // the band under each tile
  int64_t width = 0;       // the whole sheet
  int64_t height = 0;

  static SheetLayout of(int32_t tiles, int32_t frameWidth, int32_t frameHeight, int32_t tileWidth);
  int64_t tileLeft(int32_t index) const;
  int64_t tileTop(int32_t index) const;
};

// The tile width a render uses: --tile-width if given (0: not given), else the default or the
// frame width if that is less. Throws a UsageError for a width outside 1 .. the frame width.
int32_t sheetTileWidth(int32_t given, int32_t frameWidth);

class ContactSheet {
public:
  ContactSheet(const SheetLayout &layout, bool withAlpha);

  // Copies tile `index` (layout.tileWidth x layout.tileHeight pixels in the byte layout of
  // FrameBuffer::copyOut) into place and writes `label` in the band under it.
  void place(int32_t index, std::span<const uint8_t> tile, const std::string &label);
  // The sheet's pixels, in the byte layout of its tiles.
  std::span<const uint8_t> pixels() const { return pixels_; }
  int32_t width() const { return static_cast<int32_t>(layout_.width); }
  int32_t height() const { return static_cast<int32_t>(layout_.height); }

private:
  void drawLabel(int32_t index, const std::string &label);

  SheetLayout layout_;
  size_t channels_;
  std::vector<uint8_t> pixels_;
};

// The output: a contact sheet written as one PNG when the last tile is in.
class SheetSink final : public OutputSink {
public:
  // Checks that the sheet fits kMaxSheetDimension (given as the limit) and that the name may be
  // written; says the sheet's size on standard error unless --quiet.
  SheetSink(const RenderOptions &options, int32_t maxDimension, const InputFiles &inputs);

  std::vector<int64_t> shownFrames(int64_t frameCount) override;
  int32_t pixelBytes() const override { return withAlpha_ ? 4 : 3; }
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override;
  void abort() noexcept override {}
  std::string name() const override { return path_; }
  bool isPicture() const override { return true; }

private:
  std::string path_;
  const InputFiles &inputs_;
  bool withAlpha_;
  int32_t compression_;
  FrameRate fps_;
  SheetLayout layout_;
  ContactSheet sheet_;
  std::unique_ptr<TileScaler> scaler_; // none when the tiles are the frames' own size
  std::vector<int64_t> frames_;        // the frame of each tile, once the frame count is known
};

} // namespace vq::host
