// A screenshot as the picture checkers read it: a PNG file as 8-bit RGB rows.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vq::testing {

struct ScreenPicture {
  // A channel above this is drawn, not the black background.
  static constexpr int kLitLevel = 48;

  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb; // 3 bytes per pixel
  const uint8_t *at(int x, int y) const {
    return &rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x))];
  }
  bool lit(int x, int y) const {
    const uint8_t *p = at(x, y);
    return p[0] > kLitLevel || p[1] > kLitLevel || p[2] > kLitLevel;
  }
};

// Reads `path` into `picture`; false, with a message on stderr, when it cannot.
inline bool readScreenPicture(const char *path, ScreenPicture &picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path) == 0) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    return false;
  }
  return true;
}

} // namespace vq::testing
