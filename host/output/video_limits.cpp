/*
 * Compares a stream's frame size, then its size times its frame rate, with the top level of its
 * codec, and throws a UsageError at the first limit passed. The message names the option to change
 * and, for a rate, the fastest one that fits. Mov and Nut streams pass without a check.
 */
#include "host/output/video_limits.h"

#include <cstdint>

#include "playerkit/host_error.h"
#include "playerkit/number_text.h"

namespace vq::host {
namespace {

// H.264 level 6.2, the highest: frame size and processing rate in 16x16 macroblocks.
constexpr int64_t kH264MaxFrameMacroblocks = 139264;
constexpr int64_t kH264MaxMacroblocksPerSecond = 16711680;
// VP9 level 6.2, the highest: luma samples per picture, per second, and the longest side.
constexpr int64_t kVp9MaxPictureSamples = 35651584;
// Too large for 32 bits, hence int64_t.
constexpr int64_t kVp9MaxSamplesPerSecond = 4706009088;
constexpr int64_t kVp9MaxDimension = 16384;

std::string sizeText(const VideoStream &stream) {
  return std::to_string(stream.width) + "x" + std::to_string(stream.height);
}

// Frames per second a rate of `perSecond` units allows at `perFrame` units a frame.
std::string fastestRate(int64_t perSecond, int64_t perFrame) {
  // The integer division rounds down, so the rate named stays within the limit: 3840x2160 is 32400
  // macroblocks, and 16711680 / 32400 gives 515. perFrame must not be zero; the callers get here
  // only after a product with it exceeded a limit.
  return numberText(static_cast<double>(perSecond / perFrame));
}

} // namespace

void checkVideoLimits(const VideoStream &stream, const std::string &extension) {
  const double fps = stream.fps.perSecond();
  switch (stream.format) {
  case VideoFormat::Mp4:
  case VideoFormat::Mkv: {
    // A side that is not a multiple of 16 still fills its last macroblock, so both round up:
    // 1920x1080 is 120 x 68 = 8160.
    const int64_t macroblocks =
        ((int64_t{stream.width} + 15) / 16) * ((int64_t{stream.height} + 15) / 16);
    if (macroblocks > kH264MaxFrameMacroblocks) {
      throw UsageError("--size: " + extension + " (H.264) takes at most " +
                       std::to_string(kH264MaxFrameMacroblocks) +
                       " macroblocks of 16x16 pixels a frame (its highest level, 6.2; 8192x4320 "
                       "fits), got " +
                       sizeText(stream) + " = " + std::to_string(macroblocks) +
                       "; choose a smaller size, or .webm or .mov");
    }
    // Compared as double because the frame rate can be fractional, such as 30000/1001.
    if (static_cast<double>(macroblocks) * fps >
        static_cast<double>(kH264MaxMacroblocksPerSecond)) {
      throw UsageError("--fps: " + extension + " (H.264) at " + sizeText(stream) +
                       " takes at most " + fastestRate(kH264MaxMacroblocksPerSecond, macroblocks) +
                       " frames per second (level 6.2: " +
                       std::to_string(kH264MaxMacroblocksPerSecond) + " macroblocks a second)");
    }
    break;
  }
  case VideoFormat::Webm: {
    const int64_t samples = int64_t{stream.width} * stream.height;
    // The sides need their own check for long, thin frames: 20000x1000 is 20000000 samples, within
    // the picture limit, yet too wide.
    if (samples > kVp9MaxPictureSamples || stream.width > kVp9MaxDimension ||
        stream.height > kVp9MaxDimension) {
      throw UsageError("--size: .webm (VP9) takes at most " +
                       std::to_string(kVp9MaxPictureSamples) +
                       " pixels a frame and sides of at most " + std::to_string(kVp9MaxDimension) +
                       " (its highest level, 6.2), got " + sizeText(stream) + " = " +
                       std::to_string(samples) + "; choose a smaller size, or .mov");
    }
    if (static_cast<double>(samples) * fps > static_cast<double>(kVp9MaxSamplesPerSecond)) {
      throw UsageError("--fps: .webm (VP9) at " + sizeText(stream) + " takes at most " +
                       fastestRate(kVp9MaxSamplesPerSecond, samples) +
                       " frames per second (level 6.2: " + std::to_string(kVp9MaxSamplesPerSecond) +
                       " pixels a second)");
    }
    break;
  }
  case VideoFormat::Mov:
  case VideoFormat::Nut:
    break;
  }
}

} // namespace vq::host
