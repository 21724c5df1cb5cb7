// The live window's sound: a whole file decoded into memory (any format that the decoder
// reads), and its loudness, which places the decibel window (level_window.h).
#pragma once

#include <optional>
#include <string>

#include "host/input/audio_input.h"

namespace vq::host {

// Decodes all of `path` into a clip at the file's own rate, downmixed to stereo. Throws a
// HostError naming the file and the reason (missing, not audio, corrupt, no samples).
AudioClip decodeSound(const std::string &path);

// The clip's integrated loudness in LUFS (loudness.h); none for silence.
std::optional<double> loudnessOf(const AudioClip &clip);

} // namespace vq::host
