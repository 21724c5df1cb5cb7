/*
 * Writes rendered frames as separate PNG files in one folder. The constructor makes the folder, so
 * a bad path fails before any frame is written, and the names depend on the frame number alone, so
 * the order of writing does not matter.
 */
#include "host/frames_output.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/host_error.h"
#include "host/png_output.h"

namespace vq::host {

std::string frameFileName(int64_t frame) {
  char name[32];
  // Six digits are a minimum: 42 gives frame_000042.png, and 1000000 takes seven.
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
  return name;
}

FramesWriter::FramesWriter(std::string folder, int32_t width, int32_t height, bool withAlpha)
    : folder_(std::move(folder)), width_(width), height_(height), withAlpha_(withAlpha) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error || !std::filesystem::is_directory(folder_)) {
    throw HostError("cannot create the frames folder '" + folder_ +
                    "': " + (error ? error.message() : "a file of that name exists"));
  }
}

void FramesWriter::writeFrame(int64_t frame, std::span<const uint8_t> pixels) const {
  const auto path = std::filesystem::path(folder_) / frameFileName(frame);
  writePng(path.string(), pixels, width_, height_, withAlpha_);
}

} // namespace vq::host
