/*
 * Turns the background option into a packed pixel word, keeps the buffer of such words that the
 * module draws into, and unpacks it into bytes. A parsed Background is handed to FrameBuffer,
 * whose startFrame lays it down as one word per pixel before the module draws. copyOut then reads
 * the result, so it has to run before the next startFrame, which may clear the drawn rows again.
 */
#include "host/render/frame_buffer.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kTransparent = 0x00000000u;

int hexDigit(char c) {
  // The ctype functions are undefined for negative values, which a plain char can hold for
  // non-ASCII input.
  const auto u = static_cast<unsigned char>(c);
  if (std::isdigit(u) != 0) {
    return c - '0';
  }
  const int lower = std::tolower(u);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

} // namespace

Background parseBackground(const std::string &text) {
  if (text == "transparent") {
    return Background{true, 0, 0, 0};
  }
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  uint8_t channel[3] = {};
  // The length is settled before any indexing, and the first bad digit ends the loop. "#FF8000"
  // and "FF8000" both give 255, 128, 0.
  bool valid = hex.size() == 6;
  for (size_t i = 0; valid && i < 3; ++i) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    channel[i] = static_cast<uint8_t>(valid ? high * 16 + low : 0);
  }
  if (!valid) {
    throw UsageError("--background: '" + text +
                     "' is neither RRGGBB (six hex digits, e.g. 000000) nor 'transparent'");
  }
  return Background{false, channel[0], channel[1], channel[2]};
}

uint32_t backgroundWord(const Background &background) {
  if (background.transparent) {
    return kTransparent;
  }
  // Each channel is widened before its shift. Red 0x12, green 0x34, blue 0x56 give 0xFF563412.
  return kOpaque | uint32_t{background.blue} << 16 | uint32_t{background.green} << 8 |
         uint32_t{background.red};
}

void fillWords(std::span<uint32_t> words, uint32_t value) {
  constexpr size_t kBlock = 1024; // words filled one by one; the rest are copies of them
  const size_t first = std::min(words.size(), kBlock);
  std::fill_n(words.begin(), first, value);
  // Runs only when the first block is full, so source and target never overlap. For 2500 words,
  // 1024 are filled, then 1024 and 452 are copied.
  for (size_t at = first; at < words.size(); at += kBlock) {
    std::memcpy(words.data() + at, words.data(),
                std::min(kBlock, words.size() - at) * sizeof(uint32_t));
  }
}

std::span<uint32_t> drawableWords(std::span<uint32_t> words, int32_t height, int32_t pitch) {
  // Height 1080 gives rows 285 to 795, 511 in all; height 400 is clamped to the whole buffer.
  const int32_t centre = height / 2;
  const int32_t first = std::max(0, centre - kModuleReach);
  const int32_t end = std::min(height, centre + kModuleReach + 1);
  return words.subspan(static_cast<size_t>(first) * static_cast<size_t>(pitch),
                       static_cast<size_t>(end - first) * static_cast<size_t>(pitch));
}

FrameBuffer::FrameBuffer(int32_t width, int32_t height, int32_t pitch, Background background,
                         bool keepPixels)
    : width_(width), height_(height), pitch_(pitch), background_(background),
      keepPixels_(keepPixels), words_(static_cast<size_t>(pitch) * static_cast<size_t>(height)) {}

uint32_t *FrameBuffer::startFrame() {
  // The first call must fill every row, because later calls never touch those outside
  // drawableWords.
  if (!started_) {
    fillWords(words_, backgroundWord(background_));
    started_ = true;
  } else if (!keepPixels_) {
    fillWords(drawableWords(words_, height_, pitch_), backgroundWord(background_));
  }
  return words_.data();
}

void FrameBuffer::copyOut(std::vector<uint8_t> &out, bool withAlpha) const {
  const size_t channels = withAlpha ? 4 : 3;
  const auto width = static_cast<size_t>(width_);
  const auto height = static_cast<size_t>(height_);
  out.resize(width * height * channels);
  uint8_t *to = out.data();
  for (size_t y = 0; y < height; ++y) {
    // Rows start `pitch` words apart but only `width` are read, which leaves out the spare words
    // at each row's end.
    const uint32_t *const row = words_.data() + y * static_cast<size_t>(pitch_);
    for (size_t x = 0; x < width; ++x) {
      const uint32_t word = row[x];
      *to++ = static_cast<uint8_t>(word);       // red: bits 0-7
      *to++ = static_cast<uint8_t>(word >> 8);  // green: bits 8-15
      *to++ = static_cast<uint8_t>(word >> 16); // blue: bits 16-23
      if (withAlpha) {
        *to++ = static_cast<uint8_t>(word >> 24); // alpha: bits 24-31
      }
    }
  }
}

} // namespace vq::host
