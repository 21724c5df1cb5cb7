// Frames for other programs, and for no one:
//   RawSink   (-o -)    every frame as raw RGBA bytes (width x height x 4, rows top first) on
//                       standard output, one frame after another, nothing else between them
//   NullSink  (--null)  renders every frame and keeps none, to time the render alone
#pragma once

#include <cstdint>
#include <string>

#include "host/output/output_sink.h"

namespace vq::host {

class RawSink final : public OutputSink {
public:
  // Refuses a terminal and an input file as standard output.
  RawSink(const RenderOptions &options, const InputFiles &inputs);

  int32_t pixelBytes() const override { return 4; }
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override {}
  void abort() noexcept override {}
  std::string name() const override { return "standard output"; }
  bool writesFiles() const override { return false; }
};

class NullSink final : public OutputSink {
public:
  int32_t pixelBytes() const override { return 0; }
  void write(int64_t, std::span<const uint8_t>) override {}
  void finish() override {}
  void abort() noexcept override {}
  std::string name() const override { return "nowhere (--null)"; }
  bool writesFiles() const override { return false; }
};

} // namespace vq::host
