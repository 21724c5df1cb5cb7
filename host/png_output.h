// PNG out, through libpng: one picture from RGB or RGBA bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vq::host {

// Writes `width` x `height` pixels, rows top first, 4 bytes (R, G, B, A) per pixel with
// `withAlpha`, else 3 (R, G, B). Throws a HostError with libpng's message when it cannot.
void writePng(const std::string &path, std::span<const uint8_t> pixels, int32_t width,
              int32_t height, bool withAlpha);

} // namespace vq::host
