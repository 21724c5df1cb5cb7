// The live window's sound: a file (any format that the decoder reads) or a clip in memory,
// streamed (sound_stream.h); and the decibel window that a file's loudness places, as a render
// of the same file has it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/analysis/analysis.h"
#include "host/input/audio_input.h"
#include "host/live/sound_stream.h"

namespace vq::host {

// Streams `path`, seeking in the file. Throws a HostError naming the file and the reason
// (missing, not audio, corrupt, no samples).
std::unique_ptr<SoundStream> streamFile(const std::string &path);

// Streams a clip held in memory (the demo's signal), which must outlive the stream.
std::unique_ptr<SoundStream> streamClip(const AudioClip &clip);

// The window that the loudness of the whole of `path` places (loudness.h), decoding it once
// more from the start: as long as a render's first pass. `between` is called after each block
// and may throw to stop. Throws a HostError as streamFile.
DbScale scaleOfFile(const std::string &path, const std::function<void()> &between = {});

// The same for a clip.
DbScale scaleOfClip(const AudioClip &clip);

// `scale` with a floor or ceiling given on the command line taken instead.
DbScale withGivenEnds(DbScale scale, std::optional<double> floorDb,
                      std::optional<double> ceilingDb);

} // namespace vq::host
