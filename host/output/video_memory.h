// The memory a video render takes, known before anything is written: the frames in flight (the
// render's RGBA slots, the encoder frames between the converters and the encoder) and each
// encoder's own state, which grows with the frame's pixels and the encoder's threads. Every
// number of the rule is in the table of video_memory.cpp.
//
// The plan keeps within what the process may have (memory_room.h) by using fewer threads, and
// VP9 runs side by side (run_encoder.h) only as far as their encoders together stay within
// half as much again as one encoder with every thread: a render's memory stays near what the
// ffmpeg program takes for the same encoder and settings. A render whose smallest plan does not
// fit is refused before its file is made, naming the memory it would take and what lowers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/common/memory_room.h"
#include "host/output/encoder.h"

namespace vq::host {

// The render's RGBA slots between the module and the writers: one per writer and two for the
// render thread, at least two, at most what fits in a fixed budget.
size_t renderSlotCount(size_t slotBytes, int32_t writers);

struct VideoPlan {
  int32_t converters = 1;     // threads converting the module's frames (the render's writers)
  int32_t runs = 1;           // VP9 runs side by side; 1: one encoder
  int64_t runFrames = 0;      // the frames of each run
  int32_t encoderThreads = 1; // each encoder's own threads
  size_t frames = 0;          // encoder frames going round
  size_t bytes = 0;           // the whole render's memory
};

// The plan for `stream` on `cores` processors within `room`. Throws a HostError naming the
// memory the smallest plan needs, what limits the process, and the options that lower it.
VideoPlan planVideo(const VideoStream &stream, int32_t cores, const MemoryRoom &room,
                    const std::string &extension);

} // namespace vq::host
