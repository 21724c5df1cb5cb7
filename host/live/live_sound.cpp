/*
 * Turns a file or an in-memory clip into a SoundStream by way of an opener callback, which takes a
 * start time in seconds and returns a source positioned there. The loudness functions read through
 * a decoder or source of their own, so measuring leaves a playing stream's position alone.
 */
#include "host/live/live_sound.h"

#include <algorithm>
#include <cmath>

#include "host/input/audio_decoder.h"
#include "host/input/clip_source.h"
#include "playerkit/host_error.h"
#include "playerkit/loudness.h"

namespace vq::host {

std::unique_ptr<SoundStream> streamFile(const std::string &path) {
  auto decoder = std::make_shared<AudioDecoder>(path);
  const int64_t declared = decoder->declaredSamples();
  const int32_t rate = decoder->sampleRate();
  bool moved = false;
  SoundOpener opener = [decoder, moved](double seconds) mutable -> SampleSource & {
    // The first opening reads from where the decoder stands; every later one seeks.
    if (moved || seconds > 0.0) {
      // Seconds become a sample index: 1.5 s at 44100 Hz seeks to 66150.
      decoder->seek(std::llround(seconds * decoder->sampleRate()));
    }
    moved = true;
    return *decoder;
  };
  return std::make_unique<SoundStream>(std::move(opener), declared, rate,
                                       "the audio file '" + path + "' holds no samples");
}

std::unique_ptr<SoundStream> streamClip(const AudioClip &clip) {
  // The opener returns a reference, so this holder keeps the source alive; the next opening
  // replaces it and ends the previous one.
  auto source = std::make_shared<std::unique_ptr<ClipSource>>();
  SoundOpener opener = [&clip, source](double seconds) -> SampleSource & {
    // At 48000 Hz, 3 s into a 96000-sample clip clamps from 144000 to 96000, its end.
    const auto start = static_cast<size_t>(
        std::clamp<int64_t>(std::llround(seconds * clip.sampleRate), 0, clip.sampleCount()));
    *source = std::make_unique<ClipSource>(clip, size_t{4096}, start);
    return **source;
  };
  return std::make_unique<SoundStream>(std::move(opener), clip.sampleCount(), clip.sampleRate,
                                       "the sound holds no samples");
}

std::optional<double> loudnessOfFile(const std::string &path,
                                     const std::function<void()> &between) {
  AudioDecoder decoder(path);
  return summarise(decoder, between).loudnessLufs;
}

std::optional<double> loudnessOf(const AudioClip &clip) {
  ClipSource source(clip);
  return summarise(source).loudnessLufs;
}

} // namespace vq::host
