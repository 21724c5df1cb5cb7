// Audio in: a whole file read with libsndfile, kept as the two channels that the analyser shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vq::host {

// An audio signal in memory: the left and right channel, one float (-1 .. 1) per sample frame.
// A mono signal has the same samples in both; of a file with more than two channels the first
// two are kept.
struct AudioClip {
  int32_t sampleRate = 0;
  std::vector<float> left;
  std::vector<float> right;

  int64_t sampleCount() const { return static_cast<int64_t>(left.size()); }
  double seconds() const {
    return sampleRate > 0 ? static_cast<double>(left.size()) / sampleRate : 0.0;
  }
};

// Reads any format that the installed libsndfile reads (WAV, FLAC, Ogg, MP3, ...). A missing,
// unreadable, corrupt or empty file throws a HostError naming the file and libsndfile's reason.
AudioClip readAudioFile(const std::string &path);

// Writes the clip as a 16-bit stereo WAV file (the demo's soundtrack for the video muxer).
void writeWavFile(const std::string &path, const AudioClip &clip);

} // namespace vq::host
