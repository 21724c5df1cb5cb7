// Shrinks frames to the size of a contact sheet's tiles with libswscale's area filter (each tile
// pixel the mean of the frame pixels it covers), so thin bars and markers stay visible as
// fainter lines rather than vanishing between sampled columns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct SwsContext;

namespace vq::host {

class TileScaler {
public:
  // Frames of `width` x `height` pixels of `pixelBytes` (3: RGB, 4: RGBA) each, to tiles of
  // `tileWidth` x `tileHeight`. Throws a HostError if libswscale refuses the sizes.
  TileScaler(int32_t width, int32_t height, int32_t tileWidth, int32_t tileHeight,
             int32_t pixelBytes);
  ~TileScaler();
  TileScaler(const TileScaler &) = delete;
  TileScaler &operator=(const TileScaler &) = delete;

  // The tile made from `frame`, rows top first, valid until the next call.
  std::span<const uint8_t> scale(std::span<const uint8_t> frame);

private:
  int32_t width_;
  int32_t height_;
  int32_t tileWidth_;
  int32_t tileHeight_;
  int32_t pixelBytes_;
  SwsContext *context_ = nullptr;
  std::vector<uint8_t> tile_;
};

} // namespace vq::host
