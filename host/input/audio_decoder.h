// Audio in: any file that the installed libavformat reads (WAV, FLAC, Ogg, MP3, AAC/M4A, WMA,
// Matroska, the sound track of a video ...), decoded with libavcodec and brought to stereo float
// by libswresample, a block at a time.
//
// More than two channels are downmixed to left and right with libswresample's standard matrix
// (centre and surround channels at -3 dB, the low-frequency channel left out); mono gives the
// same samples in both. Only regular files are read: a FIFO, a device or a folder is refused
// before anything is opened for reading, so nothing can block on it. Only the file itself is read:
// the containers of containers.h, through our own descriptor, with every further open that a
// demuxer asks for refused (a playlist's entries, a film's external references).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playerkit/sample_source.h"

namespace vq::host {

class AudioDecoder final : public SampleSource {
public:
  // Opens `path` and finds its best audio stream. Throws a HostError naming the file and the
  // reason (missing, not a regular file, not audio, no decoder, ...).
  explicit AudioDecoder(const std::string &path);
  ~AudioDecoder() override;
  AudioDecoder(const AudioDecoder &) = delete;
  AudioDecoder &operator=(const AudioDecoder &) = delete;

  int32_t sampleRate() const override;

  // The number of samples per channel that the file says it holds; 0 if it does not say. Only an
  // estimate: the file may hold fewer or more.
  int64_t declaredSamples() const;

  // The channels of the file before the downmix.
  int32_t channels() const;

  // Goes to sample `sample` (at sampleRate(), counted from the start of the sound): the next
  // read begins there, to the sample where the container's timestamps allow. A position past
  // the end reads nothing more. Throws a HostError naming the file if it cannot seek.
  void seek(int64_t sample);
  bool skipTo(int64_t sample) override {
    seek(sample);
    return true;
  }

  // Throws a HostError naming the file if the data turn out to be corrupt midway.
  bool read(std::vector<float> &left, std::vector<float> &right) override;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace vq::host
