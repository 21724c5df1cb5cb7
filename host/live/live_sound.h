// The live window's sound: a whole file decoded into memory (any format that the decoder
// reads), and the decibel window its loudness places, as a render of the same file has it.
#pragma once

#include <optional>
#include <string>

#include "host/analysis/analysis.h"
#include "host/input/audio_input.h"

namespace vq::host {

// Decodes all of `path` into a clip at the file's own rate, downmixed to stereo. Throws a
// HostError naming the file and the reason (missing, not audio, corrupt, no samples).
AudioClip decodeSound(const std::string &path);

// The window that the clip's loudness places (loudness.h), with a floor or ceiling given on the
// command line taken instead.
DbScale scaleOf(const AudioClip &clip, std::optional<double> floorDb,
                std::optional<double> ceilingDb);

} // namespace vq::host
