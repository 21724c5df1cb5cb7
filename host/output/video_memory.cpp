#include "host/output/video_memory.h"

#include <algorithm>

#include "playerkit/host_error.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace vq::host {
namespace {

constexpr size_t kMB = size_t{1} << 20;

// The numbers of the rule. The encoders' bytes per pixel were measured with the ffmpeg program
// (peak resident memory, GNU time) at 1280x720 and 1920x1080 with 1, 4 and 15 threads, rounded
// up; bench/video_memory.sh measures the whole render against ffmpeg.
struct EncoderState {
  double perPixel;          // bytes per pixel of one encoder with one thread
  double perPixelPerThread; // bytes per pixel for each thread beyond
};
constexpr EncoderState kH264{180.0, 15.0};       // libx264, preset medium, look-ahead included
constexpr EncoderState kVp9{190.0, 7.0};         // libvpx-vp9, good, 25 frames of look-ahead
constexpr EncoderState kVp9Realtime{115.0, 7.0}; // libvpx-vp9, realtime, no look-ahead
constexpr EncoderState kProRes{10.0, 8.0};       // prores_ks 4444: a frame and a packet per thread
constexpr EncoderState kRaw{8.0, 0.0};           // rawvideo: the frame copied into its packet
constexpr double kVp9AlphaFactor = 1.7;    // libvpx encodes the alpha plane by a second encoder
constexpr size_t kProcessBytes = 40 * kMB; // the program, the module, the analysis, the sound
constexpr size_t kSlotBudget = 512 * kMB;  // the render's RGBA slots together
constexpr size_t kMinSlots = 2;
constexpr int32_t kMaxConverters = 4; // threads converting frames side by side
constexpr size_t kSpareFrames = 3;    // encoder frames beyond one per converter
// Address space beyond the resident memory: each thread's stack and the malloc arena it may
// get (glibc reserves 64 MB of address space for each), the libraries' mappings. Measured:
// 940 MB of address space for 430 MB resident (1920x1080 .mp4, one thread).
constexpr size_t kThreadAddressBytes = (8 + 64) * kMB;
constexpr size_t kMappedBytes = 256 * kMB;
// VP9 runs side by side: their encoders together at most this many times one with every
// thread, and this many frames each.
constexpr double kVp9RunsOverOne = 1.5;
constexpr int64_t kVp9RunFrames = 32;

EncoderState stateOf(const VideoStream &stream) {
  switch (stream.format) {
  case VideoFormat::Mp4:
  case VideoFormat::Mkv:
    return kH264;
  case VideoFormat::Webm:
    return stream.encoder.vp9Deadline == Vp9Deadline::Realtime ? kVp9Realtime : kVp9;
  case VideoFormat::Mov:
    return kProRes;
  case VideoFormat::Nut:
    break;
  }
  return kRaw;
}

size_t encoderBytes(const VideoStream &stream, int32_t threads) {
  const EncoderState state = stateOf(stream);
  const double pixels = static_cast<double>(stream.width) * static_cast<double>(stream.height);
  double bytes = pixels * (state.perPixel + state.perPixelPerThread * (threads - 1));
  if (stream.format == VideoFormat::Webm && stream.alpha) {
    bytes *= kVp9AlphaFactor;
  }
  return static_cast<size_t>(bytes);
}

size_t encoderFrameBytes(const VideoStream &stream) {
  const int bytes = av_image_get_buffer_size(videoPixelFormat(stream.format, stream.alpha),
                                             stream.width, stream.height, 1);
  return static_cast<size_t>(std::max(bytes, 1));
}

// Whether the encoder takes threads of its own at all (rawvideo only copies).
bool threaded(VideoFormat format) { return format != VideoFormat::Nut; }

VideoPlan planWith(const VideoStream &stream, int32_t cores, int32_t runs) {
  VideoPlan plan;
  plan.converters = std::min(kMaxConverters, cores);
  plan.runs = runs;
  plan.runFrames = kVp9RunFrames;
  plan.encoderThreads = threaded(stream.format) ? std::max(1, cores / runs) : 1;
  const size_t frameBytes = encoderFrameBytes(stream);
  plan.frames = static_cast<size_t>(plan.converters) + kSpareFrames;
  if (runs > 1) {
    plan.frames += static_cast<size_t>(runs) * static_cast<size_t>(kVp9RunFrames);
  }
  const size_t slotBytes =
      static_cast<size_t>(stream.width) * static_cast<size_t>(stream.height) * 4;
  plan.bytes = kProcessBytes + renderSlotCount(slotBytes, plan.converters) * slotBytes +
               plan.frames * frameBytes +
               static_cast<size_t>(runs) * encoderBytes(stream, plan.encoderThreads);
  return plan;
}

// What the plan needs of `room`: its memory, and where the room is address space, what its
// threads and the mapped libraries reserve too.
size_t neededOf(const VideoPlan &plan, const MemoryRoom &room) {
  if (!room.addressSpace) {
    return plan.bytes;
  }
  const auto threads = static_cast<size_t>(plan.converters + plan.runs * plan.encoderThreads + 4);
  return plan.bytes + threads * kThreadAddressBytes + kMappedBytes;
}

} // namespace

size_t renderSlotCount(size_t slotBytes, int32_t writers) {
  const size_t wanted = static_cast<size_t>(std::max(writers, 1)) + 2;
  return std::clamp(kSlotBudget / std::max<size_t>(slotBytes, 1), kMinSlots, wanted);
}

VideoPlan planVideo(const VideoStream &stream, int32_t cores, const MemoryRoom &room,
                    const std::string &extension) {
  cores = std::max(cores, 1);
  // VP9: as many runs as fit beside one encoder with every thread.
  int32_t runs = 1;
  if (stream.format == VideoFormat::Webm) {
    const double one = static_cast<double>(encoderBytes(stream, cores));
    const size_t frameBytes = encoderFrameBytes(stream);
    while (runs < cores) {
      const int32_t more = runs + 1;
      const double together = static_cast<double>(more) *
                              static_cast<double>(encoderBytes(stream, std::max(1, cores / more)) +
                                                  static_cast<size_t>(kVp9RunFrames) * frameBytes);
      if (together > kVp9RunsOverOne * one) {
        break;
      }
      runs = more;
    }
  }
  // Within the room: fewer runs first, then fewer threads.
  for (int32_t threads = cores; threads >= 1; threads = threads > 1 ? threads / 2 : 0) {
    for (int32_t r = std::min(runs, threads); r >= 1; --r) {
      const VideoPlan plan = planWith(stream, threads, r);
      if (neededOf(plan, room) <= room.bytes) {
        return plan;
      }
    }
  }
  const VideoPlan smallest = planWith(stream, 1, 1);
  const VideoPlan usual = planWith(stream, cores, 1);
  throw HostError("not enough memory for a " + std::to_string(stream.width) + "x" +
                  std::to_string(stream.height) + " " + extension + ": it takes about " +
                  memoryText(neededOf(usual, room)) + " with " + std::to_string(cores) +
                  " threads, " + memoryText(neededOf(smallest, room)) +
                  " with --threads 1, and the process may have " + memoryText(room.bytes) + " (" +
                  room.what + "); a smaller --size needs less");
}

} // namespace vq::host
