// One frame as a PNG picture: the frame on screen at --at seconds, by default the middle one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/output/output_sink.h"

namespace vq::host {

class PictureSink final : public OutputSink {
public:
  PictureSink(const RenderOptions &options, const InputFiles &inputs);

  std::vector<int64_t> shownFrames(int64_t frameCount) override;
  int32_t pixelBytes() const override { return withAlpha_ ? 4 : 3; }
  bool isPicture() const override { return true; }
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override;
  void abort() noexcept override {}
  std::string name() const override { return path_; }

private:
  std::string path_;
  const InputFiles &inputs_;
  int32_t width_;
  int32_t height_;
  bool withAlpha_;
  int32_t compression_;
  FrameRate fps_;
  std::optional<double> atSeconds_;
  std::vector<uint8_t> pixels_;
};

} // namespace vq::host
