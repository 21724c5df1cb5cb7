/*
 * Writes one picture to a PNG file in a single libpng call, after checking that the buffer covers
 * the stated size, and turns a failure into a HostError.
 */
#include "host/png_output.h"

#include <png.h>

#include <cstddef>

#include "host/host_error.h"

namespace vq::host {

void writePng(const std::string &path, std::span<const uint8_t> pixels, int32_t width,
              int32_t height, bool withAlpha) {
  const size_t channels = withAlpha ? 4 : 3;
  // The signs are tested first, since a negative side cast to size_t would become a huge number. A
  // buffer larger than needed passes.
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * channels) {
    throw HostError("cannot write PNG '" + path + "': no pixels");
  }
  // libpng's simplified interface: it handles its own errors (no longjmp through our frames)
  // and reports them in image.message.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // A positive stride tells libpng that the first row in memory is the top one.
  const auto rowStride = static_cast<png_int_32>(static_cast<size_t>(width) * channels);
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), rowStride, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw HostError("cannot write PNG '" + path + "': " + reason);
  }
}

} // namespace vq::host
