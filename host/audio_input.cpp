/*
 * Moves audio between files and a clip in memory through libsndfile. Reading goes from path checks
 * to opening, then chunk by chunk into two separate channels; writing interleaves the two channels
 * again and hands them over in one call. Every failure becomes a HostError that names the path,
 * and the handle closes the file on each way out.
 */
#include "host/audio_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/host_error.h"

namespace vq::host {
namespace {

constexpr sf_count_t kChunkFrames = 4096;

struct SndfileCloser {
  void operator()(SNDFILE *file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

} // namespace

AudioClip readAudioFile(const std::string &path) {
  // The error_code form does not throw, so a path that cannot be looked up is reported through the
  // HostErrors below.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw HostError("cannot read audio file '" + path + "': no such file");
  }
  if (std::filesystem::is_directory(status)) {
    throw HostError("cannot read audio file '" + path + "': it is a folder");
  }

  // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    // There is no handle to ask after a failed open, and sf_strerror(nullptr) gives the reason for
    // it.
    throw HostError("cannot read audio file '" + path + "': " + sf_strerror(nullptr));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    throw HostError("cannot read audio file '" + path + "': no channels or no sample rate");
  }

  AudioClip clip;
  clip.sampleRate = info.samplerate;
  const auto channels = static_cast<size_t>(info.channels);
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * channels);
  // Read in chunks until the end rather than trusting info.frames, which some formats only
  // estimate.
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
    if (got <= 0) {
      break;
    }
    for (size_t frame = 0; frame < static_cast<size_t>(got); ++frame) {
      // Samples are interleaved, so frame f starts at f * channels: with 6 channels, frame 2
      // starts at 12, and 12 and 13 are kept.
      const float *const samples = chunk.data() + frame * channels;
      clip.left.push_back(samples[0]);
      if (channels > 1) {
        clip.right.push_back(samples[1]);
      }
    }
  }
  // The loop ends the same way at the end of the file and on a read error; without this test a
  // damaged file would pass as a shorter sound.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    throw HostError("cannot read audio file '" + path + "': " + sf_strerror(file.get()));
  }
  if (clip.left.empty()) {
    throw HostError("audio file '" + path + "' holds no samples");
  }
  if (channels == 1) {
    clip.right = clip.left;
  }
  return clip;
}

void writeWavFile(const std::string &path, const AudioClip &clip) {
  SF_INFO info{};
  info.samplerate = clip.sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    throw HostError("cannot write audio file '" + path + "': " + sf_strerror(nullptr));
  }
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE); // clip, never wrap, past full scale
  // Both channels must be equally long: left sets the count and right is read by the same index.
  std::vector<float> interleaved(clip.left.size() * 2);
  for (size_t i = 0; i < clip.left.size(); ++i) {
    interleaved[2 * i] = clip.left[i];
    interleaved[2 * i + 1] = clip.right[i];
  }
  const auto frames = static_cast<sf_count_t>(clip.left.size());
  if (sf_writef_float(file.get(), interleaved.data(), frames) != frames) {
    throw HostError("cannot write audio file '" + path + "': " + sf_strerror(file.get()));
  }
}

} // namespace vq::host
