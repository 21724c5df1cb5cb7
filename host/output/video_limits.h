// What each video encoder can take, checked before anything is written: a frame or a rate past
// the highest level of its codec is refused, naming the limit, rather than found out by the
// encoder (or the kernel's memory limit) midway.
#pragma once

#include <string>

#include "host/output/encoder.h"

namespace vq::host {

// Throws a UsageError naming the option and the limit, or nothing if the stream can be made.
void checkVideoLimits(const VideoStream &stream, const std::string &extension);

} // namespace vq::host
