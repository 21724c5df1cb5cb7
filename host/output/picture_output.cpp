/*
 * Holds the one chosen frame in memory from write() until finish(), which creates, encodes and
 * commits the file in one go. Nothing is on disk before finish(), so abort() has nothing to
 * remove.
 */
#include "host/output/picture_output.h"

#include <cmath>

#include "host/common/png_output.h"
#include "playerkit/host_error.h"
#include "playerkit/number_text.h"

namespace vq::host {

PictureSink::PictureSink(const RenderOptions &options, const InputFiles &inputs)
    : path_(options.output), inputs_(inputs), width_(options.width), height_(options.height),
      withAlpha_(options.background.transparent), compression_(options.pngCompression),
      fps_(options.fps), atSeconds_(options.atSeconds) {
  // Written as a negated comparison so that NaN is refused too.
  if (atSeconds_.has_value() && !(*atSeconds_ >= 0.0)) {
    throw UsageError("--at: must be 0 or more seconds");
  }
  checkOutputPath(path_, inputs_);
}

std::vector<int64_t> PictureSink::shownFrames(int64_t frameCount) {
  if (!atSeconds_.has_value()) {
    return {frameCount / 2};
  }
  // The frame on screen at that time; the nudge keeps a time typed in decimals (0.7 s at 30
  // fps is 20.999... in binary) on the frame it names.
  constexpr double kNudge = 1e-9;
  const double frame = std::floor(*atSeconds_ * fps_.perSecond() + kNudge);
  // Compared as doubles, before the cast, so a huge time cannot overflow int64_t. With 300 frames
  // at 30 fps, 10 s gives frame 300 and is refused; the last valid frame is 299.
  if (frame >= static_cast<double>(frameCount)) {
    const double duration = static_cast<double>(frameCount) / fps_.perSecond();
    throw UsageError("--at: " + secondsText(*atSeconds_) + " is past the end of the audio (" +
                     secondsText(duration) + ")");
  }
  return {static_cast<int64_t>(frame)};
}

void PictureSink::write(int64_t, std::span<const uint8_t> pixels) {
  pixels_.assign(pixels.begin(), pixels.end());
}

void PictureSink::finish() {
  // If encoding throws, the destructor of this local removes the temporary file.
  OutputFile file(path_, inputs_);
  writePng(file.stream(), path_, pixels_, width_, height_, withAlpha_, compression_);
  file.commit(true);
}

} // namespace vq::host
