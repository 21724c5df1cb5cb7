// A folder of numbered PNG frames: frame_000000.png, frame_000001.png, ...
//
// Frames are encoded by a pool of threads (one per processor the render uses, --threads), each
// file written under a temporary name and renamed into place. A folder that already holds frames
// under these names (an earlier render) is refused, unless --force, which removes them, and only
// them, before the first new frame. A stopped or failed render removes the frames it wrote, and
// the folders it made for them when they are empty again. One render at a time has a folder: a
// second one into it is refused while the first runs. The temporary files of a killed render
// (safefile/temporary_files.h) go when the next render takes the folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/output/output_sink.h"

namespace vq::host {

// The file name of frame `frame` inside the folder.
std::string frameFileName(int64_t frame);

// Whether `name` is one of ours: "frame_" six or more digits ".png".
bool isFrameFileName(const std::string &name);

class FramesSink final : public OutputSink {
public:
  // Creates the folder (and its parents) if needed and looks for an earlier render's frames.
  // Throws a HostError if it cannot, a UsageError for earlier frames without `force`.
  FramesSink(const RenderOptions &options, const InputFiles &inputs);
  ~FramesSink() override;
  FramesSink(const FramesSink &) = delete;
  FramesSink &operator=(const FramesSink &) = delete;

  std::vector<int64_t> shownFrames(int64_t frameCount) override;
  int32_t pixelBytes() const override { return withAlpha_ ? 4 : 3; }
  int32_t writers() const override;
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override {}
  void abort() noexcept override;
  std::string name() const override { return folder_; }
  // Any name of the frame pattern in this folder, by whatever spelling or link it is reached.
  bool claims(const std::string &path) const override;

private:
  std::string folder_;
  int lock_ = -1; // the folder, open and locked while this render has it
  const InputFiles &inputs_;
  int32_t width_;
  int32_t height_;
  bool withAlpha_;
  int32_t compression_;
  int32_t threads_;                  // the processors the render keeps busy: one PNG writer each
  std::vector<std::string> earlier_; // an earlier render's frames, removed under --force
  std::vector<std::string> created_; // the folders this render made, deepest first
  std::mutex mutex_;
  std::vector<int64_t> written_;
};

} // namespace vq::host
