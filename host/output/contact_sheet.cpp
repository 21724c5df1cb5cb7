/*
 * Turns chosen frames of a render into one grid of labelled tiles. SheetSink checks the layout as
 * it is constructed, picks the frames in shownFrames, scales and places them in write, and encodes
 * the picture in finish. SheetLayout holds the geometry by which ContactSheet copies tiles and
 * draws labels into a single pixel buffer, kept in memory until the end. shownFrames must come
 * before write, since it fills the list that ties a frame to its tile; until then a written frame
 * matches nothing.
 */
#include "host/output/contact_sheet.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "host/common/pixel_font.h"
#include "host/common/png_output.h"
#include "host/common/terminal_text.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr uint8_t kOpaqueAlpha = 0xFF;
// A label's font pixels per tile width: scale 1 below 240 pixels, 2 from there, at most 3.
constexpr int32_t kLabelWidthPerScale = 240;
constexpr int32_t kMaxLabelScale = 3;
constexpr int32_t kLabelPadding = 2; // font pixels above and below the letters

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

std::vector<int64_t> sheetFrames(int64_t frames, int32_t tiles) {
  std::vector<int64_t> chosen;
  for (int64_t i = 0; i < tiles; ++i) {
    // 10 frames in 4 tiles give 1, 3, 6 and 8. The result stays below frames, since 2i + 1 is less
    // than twice the tile count.
    chosen.push_back((2 * i + 1) * frames / (2 * static_cast<int64_t>(tiles)));
  }
  return chosen;
}

// Frame 100 at 30000/1001 fps starts at about 3.337 s: 1001000 / 30000 is 33 tenths, so the label
// is "0:03.3". The frame rate's numerator must not be zero.
std::string tileTimeText(int64_t frame, FrameRate fps) {
  // Tenths of a second, rounded down, in whole numbers so that the label is exact.
  const int64_t tenths = frame * fps.denominator * 10 / fps.numerator;
  const int64_t seconds = tenths / 10;
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
  }
  return text;
}

// Needs a frameWidth above zero, which it divides by. The sheet's sides are summed in 64 bits, so
// that checkedLayout can compare an oversized sheet with the limit before anything is narrowed.
SheetLayout SheetLayout::of(int32_t tiles, int32_t frameWidth, int32_t frameHeight,
                            int32_t tileWidth) {
  SheetLayout layout;
  layout.tiles = tiles;
  layout.columns = 1;
  // Finds the square root rounded up in whole numbers: 10 tiles give 4 columns, then 3 rows with 2
  // cells left empty.
  while (layout.columns * layout.columns < tiles) {
    ++layout.columns;
  }
  layout.rows = (tiles + layout.columns - 1) / layout.columns;
  layout.tileWidth = tileWidth;
  // The frame's proportions, rounded to the nearest row; the frame's own height when the tile is
  // the frame's own width, so that such tiles are the frames themselves.
  layout.tileHeight = std::max<int32_t>(
      1, static_cast<int32_t>((static_cast<int64_t>(tileWidth) * frameHeight * 2 + frameWidth) /
                              (2 * static_cast<int64_t>(frameWidth))));
  // A tile narrower than 240 pixels divides to 0, which the clamp raises to 1; a width of 1920
  // gives 8, cut to 3.
  layout.labelScale = std::clamp(tileWidth / kLabelWidthPerScale, 1, kMaxLabelScale);
  layout.labelHeight = (kGlyphHeight + 2 * kLabelPadding) * layout.labelScale;
  // There is one gap more than there are columns, as the outer edges have one too: 4 columns of
  // 480 and 5 gaps of 8 make 1960.
  layout.width = static_cast<int64_t>(layout.columns) * tileWidth +
                 static_cast<int64_t>(layout.columns + 1) * kSheetGap;
  layout.height = static_cast<int64_t>(layout.rows) * (layout.tileHeight + layout.labelHeight) +
                  static_cast<int64_t>(layout.rows + 1) * kSheetGap;
  return layout;
}

// With tiles 480 wide, the columns start at 8, 496 and 984.
int64_t SheetLayout::tileLeft(int32_t index) const {
  return kSheetGap + static_cast<int64_t>(index % columns) * (tileWidth + kSheetGap);
}

int64_t SheetLayout::tileTop(int32_t index) const {
  return kSheetGap + static_cast<int64_t>(index / columns) * (tileHeight + labelHeight + kSheetGap);
}

int32_t sheetTileWidth(int32_t given, int32_t frameWidth) {
  // Zero must be handled before the range check, which would refuse it. A frame 320 wide then gets
  // tiles of 320, not the default 480.
  if (given == 0) {
    return std::min(kDefaultTileWidth, frameWidth);
  }
  if (given < 1 || given > frameWidth) {
    throw UsageError("--tile-width: must be 1 to the frame width (" + std::to_string(frameWidth) +
                     "), got " + std::to_string(given));
  }
  return given;
}

ContactSheet::ContactSheet(const SheetLayout &layout, bool withAlpha)
    : layout_(layout), channels_(withAlpha ? 4 : 3) {
  pixels_.resize(static_cast<size_t>(layout_.width) * static_cast<size_t>(layout_.height) *
                 channels_);
  // The whole buffer gets the gap colour first, so the bands and empty cells need no drawing of
  // their own, and a tile that is never placed stays plain.
  for (size_t i = 0; i < pixels_.size(); i += channels_) {
    std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(i), 3, kSheetGapColour);
    if (channels_ == 4) {
      pixels_[i + 3] = kOpaqueAlpha;
    }
  }
}

void ContactSheet::place(int32_t index, std::span<const uint8_t> tile, const std::string &label) {
  if (index < 0 || index >= layout_.tiles) {
    return;
  }
  const auto tileRow = static_cast<size_t>(layout_.tileWidth) * channels_;
  const auto sheetRow = static_cast<size_t>(layout_.width) * channels_;
  const auto left = static_cast<size_t>(layout_.tileLeft(index));
  const auto top = static_cast<size_t>(layout_.tileTop(index));
  // A span too short for the tile would be read past its end, so the cell is left as it was,
  // without a label; bytes beyond the tile's size are ignored.
  if (tile.size() < tileRow * static_cast<size_t>(layout_.tileHeight)) {
    return;
  }
  for (size_t y = 0; y < static_cast<size_t>(layout_.tileHeight); ++y) {
    // Copied row by row, since a tile's rows follow each other directly while in the sheet they
    // lie sheetRow bytes apart.
    std::copy_n(tile.begin() + static_cast<ptrdiff_t>(y * tileRow), tileRow,
                pixels_.begin() + static_cast<ptrdiff_t>((top + y) * sheetRow + left * channels_));
  }
  drawLabel(index, label);
}

// Expects the band to be still in the gap colour, as only the letters' pixels are written. Their
// alpha is left at the opaque value set by the constructor.
void ContactSheet::drawLabel(int32_t index, const std::string &label) {
  const int32_t scale = layout_.labelScale;
  const int64_t left = layout_.tileLeft(index);
  const int64_t right = left + layout_.tileWidth; // letters past the tile's width are cut
  const int64_t top = layout_.tileTop(index) + layout_.tileHeight + kLabelPadding * scale;
  const auto sheetRow = static_cast<size_t>(layout_.width) * channels_;
  forEachFontPixel(label, 0, 0, scale, [&](int32_t x, int32_t y) {
    // Each font pixel fills a square of scale by scale sheet pixels. Columns stop at the tile's
    // right edge, so a long label cannot run into the next tile.
    for (int64_t row = top + y; row < top + y + scale; ++row) {
      for (int64_t column = left + x; column < left + x + scale && column < right; ++column) {
        const size_t at =
            static_cast<size_t>(row) * sheetRow + static_cast<size_t>(column) * channels_;
        std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(at), 3, kSheetLabelLevel);
      }
    }
  });
}

namespace {

// The sheet's layout, checked against the limit before anything is made.
SheetLayout checkedLayout(const RenderOptions &options, int32_t maxDimension) {
  if (options.sheet < 1) {
    throw UsageError("--sheet: must be 1 or more, got " + std::to_string(options.sheet));
  }
  const SheetLayout layout = SheetLayout::of(options.sheet, options.width, options.height,
                                             sheetTileWidth(options.tileWidth, options.width));
  // Both sides must fit an int32_t limit, which is what lets ContactSheet::width and height narrow
  // them without loss.
  if (layout.width > maxDimension || layout.height > maxDimension) {
    throw UsageError("--sheet: " + std::to_string(options.sheet) + " tiles of " +
                     sizeText(layout.tileWidth, layout.tileHeight) + " make a " +
                     sizeText(layout.width, layout.height) + " sheet, over the limit of " +
                     std::to_string(maxDimension) + "; choose a smaller --tile-width");
  }
  return layout;
}

} // namespace

// The order of the members matters: layout_ is declared before sheet_, so a sheet over the limit
// throws before its pixels are allocated. inputs is kept by reference and must outlive the sink,
// since finish uses it again.
SheetSink::SheetSink(const RenderOptions &options, int32_t maxDimension, const InputFiles &inputs)
    : path_(options.output), inputs_(inputs), withAlpha_(options.background.transparent),
      compression_(options.pngCompression), fps_(options.fps),
      layout_(checkedLayout(options, maxDimension)), sheet_(layout_, withAlpha_) {
  checkOutputPath(path_, inputs_);
  if (layout_.tileWidth != options.width || layout_.tileHeight != options.height) {
    scaler_ = std::make_unique<TileScaler>(options.width, options.height, layout_.tileWidth,
                                           layout_.tileHeight, pixelBytes());
  }
  if (!options.quiet) {
    say(path_ + ": a contact sheet of " + std::to_string(layout_.tiles) + " tiles of " +
        sizeText(layout_.tileWidth, layout_.tileHeight) + " in " + std::to_string(layout_.columns) +
        " columns, " + sizeText(layout_.width, layout_.height) + " pixels");
  }
}

std::vector<int64_t> SheetSink::shownFrames(int64_t frameCount) {
  // This also refuses audio of no frames, as a sheet has at least one tile.
  if (layout_.tiles > frameCount) {
    throw UsageError("--sheet: " + std::to_string(layout_.tiles) + " tiles, but the audio has " +
                     std::to_string(frameCount) + " frames");
  }
  std::vector<int64_t> frames = sheetFrames(frameCount, layout_.tiles);
  // A sheet of short audio can show one frame in several tiles; the render shows it once.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  // Takes the full list, one entry for each tile, because write uses the position in it as the
  // tile's index.
  frames_ = sheetFrames(frameCount, layout_.tiles);
  return frames;
}

// The frame is scaled once, before the search, and every entry that names it gets the same tile. A
// frame that is not in the list leaves the sheet unchanged.
void SheetSink::write(int64_t frame, std::span<const uint8_t> pixels) {
  const std::span<const uint8_t> tile = scaler_ ? scaler_->scale(pixels) : pixels;
  for (size_t index = 0; index < frames_.size(); ++index) {
    if (frames_[index] == frame) {
      sheet_.place(static_cast<int32_t>(index), tile, tileTimeText(frame, fps_));
    }
  }
}

// The output is opened only here, so abort has nothing to undo. An exception from writePng skips
// the commit.
void SheetSink::finish() {
  OutputFile file(path_, inputs_);
  writePng(file.stream(), path_, sheet_.pixels(), sheet_.width(), sheet_.height(), withAlpha_,
           compression_);
  file.commit(true);
}

} // namespace vq::host
