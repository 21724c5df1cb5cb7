/*
 * Writes a clip held in memory to disk as a 16-bit stereo WAV through libsndfile, throwing a
 * HostError that names the path if the file cannot be opened or is not written in full.
 */
#include "host/input/audio_input.h"

#include <sndfile.h>

#include <cstddef>
#include <memory>

#include "host/common/host_error.h"

namespace vq::host {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE *file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

} // namespace

void writeWavFile(const std::string &path, const AudioClip &clip) {
  SF_INFO info{};
  info.samplerate = clip.sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    // A failed open leaves no handle, so the null argument asks libsndfile for the error of that
    // open.
    throw HostError("cannot write audio file '" + path + "': " + sf_strerror(nullptr));
  }
  sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE); // clip, never wrap, past full scale
  // The loop below counts by the left channel and indexes the right one alike, so the right must
  // be at least as long.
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
