// The live window's sound: a file (any format that the decoder reads) or a clip in memory,
// streamed (sound_stream.h); and its loudness, which places the decibel window
// (level_window.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/input/audio_input.h"
#include "host/live/sound_stream.h"

namespace vq::host {

// Streams `path`, seeking in the file. Throws a HostError naming the file and the reason
// (missing, not audio, corrupt, no samples).
std::unique_ptr<SoundStream> streamFile(const std::string &path);

// Streams a clip held in memory (the demo's signal), which must outlive the stream.
std::unique_ptr<SoundStream> streamClip(const AudioClip &clip);

// The integrated loudness in LUFS (loudness.h) of the whole of `path`, decoding it once more
// from the start: as long as a render's first pass. `between` is called after each block and
// may throw to stop. None for silence. Throws a HostError as streamFile.
std::optional<double> loudnessOfFile(const std::string &path,
                                     const std::function<void()> &between = {});

// The clip's integrated loudness in LUFS; none for silence.
std::optional<double> loudnessOf(const AudioClip &clip);

} // namespace vq::host
