#include "host/common/png_output.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstring>

#include "playerkit/host_error.h"
#include "safefile/write_failure.h"

namespace vq::host {
namespace {

// libpng reports errors by longjmp; what it says is kept here for the message, with the errno
// of a failed write (0 when no write failed), whose reason is more useful than libpng's words.
struct PngFailure {
  std::jmp_buf jump;
  char message[256];
  int writeError;
  std::FILE *file;
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto *const failure = static_cast<PngFailure *>(png_get_error_ptr(png));
  std::strncpy(failure->message, message, sizeof failure->message - 1);
  std::longjmp(failure->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, size_t size) {
  auto *const failure = static_cast<PngFailure *>(png_get_error_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, size, failure->file) != size) {
    failure->writeError = errno != 0 ? errno : EIO;
    png_error(png, "write error");
  }
}

void onFlush(png_structp png) {
  auto *const failure = static_cast<PngFailure *>(png_get_error_ptr(png));
  errno = 0;
  if (std::fflush(failure->file) != 0) {
    failure->writeError = errno != 0 ? errno : EIO;
    png_error(png, "write error");
  }
}

// The libpng calls, in a function that holds no C++ object that longjmp could skip over.
// Returns false, with the reason in failure.message, if libpng failed.
bool encode(std::FILE *file, const uint8_t *pixels, png_uint_32 width, png_uint_32 height,
            bool withAlpha, int compression, PngFailure &failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
  if (png == nullptr) {
    std::strncpy(failure.message, "out of memory", sizeof failure.message - 1);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(failure.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (info == nullptr) {
    png_error(png, "out of memory");
  }
  failure.file = file;
  png_set_write_fn(png, nullptr, onWrite, onFlush);
  png_set_compression_level(png, compression);
  // No row filters: the module's pictures are runs of flat colour along each row, which zlib
  // finds as they are; trying libpng's five filters on every row took twice the time for a
  // larger file (measured on frames of music: 49 against 24 ms, 14 against 12 KB a frame).
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * (withAlpha ? 4 : 3);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_write_row(png, pixels + static_cast<size_t>(y) * rowBytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

void writePng(std::FILE *file, const std::string &name, std::span<const uint8_t> pixels,
              int32_t width, int32_t height, bool withAlpha, int32_t compression) {
  const size_t channels = withAlpha ? 4 : 3;
  if (file == nullptr || width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * channels) {
    throw HostError("cannot write PNG '" + name + "': no pixels");
  }
  PngFailure failure{};
  if (!encode(file, pixels.data(), static_cast<png_uint_32>(width),
              static_cast<png_uint_32>(height), withAlpha, compression, failure)) {
    throw HostError("cannot write PNG '" + name + "': " +
                    (failure.writeError != 0 ? safefile::writeFailureReason(failure.writeError)
                                             : std::string(failure.message)));
  }
  if (std::ferror(file) != 0) {
    throw HostError("cannot write PNG '" + name + "': " + safefile::writeFailureReason(errno));
  }
}

} // namespace vq::host
