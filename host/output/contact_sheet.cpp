#include "host/output/contact_sheet.h"

#include <algorithm>
#include <cstddef>

#include "host/common/host_error.h"
#include "host/common/png_output.h"

namespace vq::host {
namespace {

constexpr uint8_t kOpaqueAlpha = 0xFF;

} // namespace

std::vector<int64_t> sheetFrames(int64_t frames, int32_t tiles) {
  std::vector<int64_t> chosen;
  for (int64_t i = 0; i < tiles; ++i) {
    chosen.push_back((2 * i + 1) * frames / (2 * static_cast<int64_t>(tiles)));
  }
  return chosen;
}

int32_t ContactSheet::columnsFor(int32_t tiles) {
  int32_t columns = 1;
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
  const auto left = static_cast<size_t>(kSheetGap + (index % columns_) * (tileWidth_ + kSheetGap));
  const auto top = static_cast<size_t>(kSheetGap + (index / columns_) * (tileHeight_ + kSheetGap));
  if (tile.size() < tileRow * static_cast<size_t>(tileHeight_)) {
    return;
  }
  for (size_t y = 0; y < static_cast<size_t>(tileHeight_); ++y) {
    std::copy_n(tile.begin() + static_cast<ptrdiff_t>(y * tileRow), tileRow,
                pixels_.begin() + static_cast<ptrdiff_t>((top + y) * sheetRow + left * channels));
  }
}

namespace {

std::string sizeText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The sheet's tile count, checked against the limit before anything is made.
int32_t checkedTiles(const RenderOptions &options, int32_t maxDimension) {
  if (options.sheet < 1) {
    throw UsageError("--sheet: must be 1 or more, got " + std::to_string(options.sheet));
  }
  const int64_t width = ContactSheet::widthFor(options.sheet, options.width);
  const int64_t height = ContactSheet::heightFor(options.sheet, options.height);
  if (width > maxDimension || height > maxDimension) {
    throw UsageError("--sheet: " + std::to_string(options.sheet) + " tiles of " +
                     sizeText(options.width, options.height) + " make a " +
                     sizeText(width, height) + " sheet, over the limit of " +
                     std::to_string(maxDimension) + "; choose a smaller --size");
  }
  return options.sheet;
}

} // namespace

SheetSink::SheetSink(const RenderOptions &options, int32_t maxDimension, const InputFiles &inputs)
    : path_(options.output), inputs_(inputs), tiles_(checkedTiles(options, maxDimension)),
      withAlpha_(options.background.transparent), compression_(options.pngCompression),
      sheet_(tiles_, options.width, options.height, withAlpha_) {
  checkOutputPath(path_, inputs_);
}

std::vector<int64_t> SheetSink::shownFrames(int64_t frameCount) {
  if (tiles_ > frameCount) {
    throw UsageError("--sheet: " + std::to_string(tiles_) + " tiles, but the audio has " +
                     std::to_string(frameCount) + " frames");
  }
  std::vector<int64_t> frames = sheetFrames(frameCount, tiles_);
  // A sheet of short audio can show one frame in several tiles; the render shows it once.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  frames_ = sheetFrames(frameCount, tiles_);
  return frames;
}

void SheetSink::write(int64_t frame, std::span<const uint8_t> pixels) {
  for (size_t tile = 0; tile < frames_.size(); ++tile) {
    if (frames_[tile] == frame) {
      sheet_.place(static_cast<int32_t>(tile), pixels);
    }
  }
}

void SheetSink::finish() {
  OutputFile file(path_, inputs_);
  writePng(file.stream(), path_, sheet_.pixels(), sheet_.width(), sheet_.height(), withAlpha_,
           compression_);
  file.commit(true);
}

} // namespace vq::host
