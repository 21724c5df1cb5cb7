#include "host/live/live_sound.h"

#include "host/analysis/loudness.h"
#include "host/common/host_error.h"
#include "host/input/audio_decoder.h"
#include "host/input/clip_source.h"

namespace vq::host {

AudioClip decodeSound(const std::string &path) {
  AudioDecoder decoder(path);
  AudioClip clip;
  clip.sampleRate = decoder.sampleRate();
  if (decoder.declaredSamples() > 0) {
    clip.left.reserve(static_cast<size_t>(decoder.declaredSamples()));
    clip.right.reserve(static_cast<size_t>(decoder.declaredSamples()));
  }
  std::vector<float> left;
  std::vector<float> right;
  while (decoder.read(left, right)) {
    clip.left.insert(clip.left.end(), left.begin(), left.end());
    clip.right.insert(clip.right.end(), right.begin(), right.end());
  }
  if (clip.left.empty()) {
    throw HostError("the audio file '" + path + "' holds no samples");
  }
  return clip;
}

std::optional<double> loudnessOf(const AudioClip &clip) {
  ClipSource source(clip);
  return summarise(source).loudnessLufs;
}

} // namespace vq::host
