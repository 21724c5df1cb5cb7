// A folder of numbered PNG frames: frame_000000.png, frame_000001.png, ...
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vq::host {

// The file name of frame `frame` inside the folder.
std::string frameFileName(int64_t frame);

class FramesWriter {
public:
  // Creates the folder (and its parents) if needed. Throws a HostError if it cannot.
  FramesWriter(std::string folder, int32_t width, int32_t height, bool withAlpha);

  void writeFrame(int64_t frame, std::span<const uint8_t> pixels) const;

private:
  std::string folder_;
  int32_t width_;
  int32_t height_;
  bool withAlpha_;
};

} // namespace vq::host
