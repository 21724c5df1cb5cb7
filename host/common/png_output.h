// PNG out, through libpng: one picture from RGB or RGBA bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace vq::host {

// zlib's levels: 0 stores, 1 is fastest, 9 smallest; the default is zlib's own default.
inline constexpr int32_t kDefaultPngCompression = 6;
inline constexpr int32_t kMaxPngCompression = 9;

// Writes `width` x `height` pixels, rows top first, 4 bytes (R, G, B, A) per pixel with
// `withAlpha`, else 3 (R, G, B), to `file` at zlib level `compression`. `name` is the file's
// name for messages. Throws a HostError with libpng's message when it cannot.
void writePng(std::FILE *file, const std::string &name, std::span<const uint8_t> pixels,
              int32_t width, int32_t height, bool withAlpha,
              int32_t compression = kDefaultPngCompression);

} // namespace vq::host
