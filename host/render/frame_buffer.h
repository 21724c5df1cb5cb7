// The host's pixel buffer: what the module draws into, and how its words become RGBA bytes.
//
// The module packs pixels in the order its default `Inverted` setting gives: 0xFFBBGGRR, red
// in the lowest byte, so a little-endian buffer reads R, G, B, A in memory. The host reads every
// word in that order (by shifting, so the byte order of the machine does not matter); with
// Inverted set to 0 in a profile red and blue trade places on screen, which is what that setting
// means to a host of this kind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vq::host {

// What the host puts in the buffer before the module draws: an opaque colour, or nothing
// (0x00000000, so every pixel the module does not write stays fully transparent).
struct Background {
  bool transparent = false;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// "RRGGBB" (six hex digits, an optional leading '#') or "transparent". Throws a UsageError.
Background parseBackground(const std::string &text);

// The packed word of a background, in the module's default channel order.
uint32_t backgroundWord(const Background &background);

// How far from the centre row (height / 2) the module ever draws: a bar is as long as its
// spectrum byte, at most 255 rows, and a peak marker stands at most where a bar reached. Rows
// farther out keep the background from the first clear on, so each later frame clears only
// the 2 * kModuleReach + 1 rows around the centre.
inline constexpr int32_t kModuleReach = 255;

// The words of a `pitch` x `height` buffer that the module can draw on: the rows within
// kModuleReach of the centre row.
std::span<uint32_t> drawableWords(std::span<uint32_t> words, int32_t height, int32_t pitch);

// Sets `words` to `value`, at the speed of memset: one block is filled word by word, the rest
// copied from it (a plain loop of 32-bit stores runs at a sixth of that speed).
void fillWords(std::span<uint32_t> words, uint32_t value);

class FrameBuffer {
public:
  // `pitch` >= `width`, all > 0 (checked by the caller). With `keepPixels` the buffer is filled
  // with the background once and each frame draws over the previous one; otherwise every
  // frame starts from the background.
  FrameBuffer(int32_t width, int32_t height, int32_t pitch, Background background, bool keepPixels);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  bool hasAlpha() const { return background_.transparent; }
  // The packed words of the last frame, `pitch` per row.
  const uint32_t *words() const { return words_.data(); }

  // Prepares the buffer for the next frame and returns its first pixel.
  uint32_t *startFrame();

  // The drawn area (width x height, without the pitch's spare pixels) as bytes: R, G, B, A per
  // pixel, or R, G, B with `withAlpha` false. `out` is resized to fit.
  void copyOut(std::vector<uint8_t> &out, bool withAlpha) const;

private:
  int32_t width_;
  int32_t height_;
  int32_t pitch_;
  Background background_;
  bool keepPixels_;
  bool started_ = false;
  std::vector<uint32_t> words_;
};

} // namespace vq::host
