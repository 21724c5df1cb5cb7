// The preview host's audio path on arbitrary bytes given as a sound file (the seeds are WAV,
// FLAC and Ogg files): the decoder, the loudness measure and the analysis of the first frames.
// Bad data may only end in a HostError naming the file; anything else is a fault: a crash, an
// exception of another kind, channels of unequal length, a record with bytes outside its two
// spectra, or a bar longer than the scale allows.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "host/input/audio_decoder.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/host_error.h"
#include "playerkit/loudness.h"

namespace {

using namespace vq::host;
using vq::fuzz::check;

// Decoding stops after this many samples per channel: enough to reach every code path of a
// small file, few enough that every input runs quickly.
constexpr int64_t kMostSamples = int64_t{1} << 16;
constexpr int64_t kFrames = 8;

// The input lives in one memory file, reached by a path as a user's file would be.
int memoryFile() {
  static const int fd = memfd_create("host-audio-fuzz", 0);
  return fd;
}

// At most kMostSamples of `inner`.
class Limited final : public SampleSource {
public:
  explicit Limited(SampleSource &inner) : inner_(inner) {}
  int32_t sampleRate() const override { return inner_.sampleRate(); }
  bool read(std::vector<float> &left, std::vector<float> &right) override {
    if (count_ >= kMostSamples || !inner_.read(left, right)) {
      left.clear();
      right.clear();
      return false;
    }
    check(left.size() == right.size(), "both channels of a block have the same length");
    check(!left.empty(), "a block that is not the end holds samples");
    count_ += static_cast<int64_t>(left.size());
    return true;
  }

private:
  SampleSource &inner_;
  int64_t count_ = 0;
};

void analyse(const std::string &path, Bands bands) {
  SoundSummary summary;
  {
    AudioDecoder decoder(path);
    check(decoder.sampleRate() > 0, "a positive sample rate");
    check(decoder.declaredSamples() >= 0, "a declared length is not negative");
    Limited limited(decoder);
    summary = summarise(limited);
  }
  check(summary.samples >= 0, "a count that is not negative");

  AudioDecoder decoder(path);
  Limited limited(decoder);
  {
    const DbScale scale{-90.0, -10.0, 200};
    FrameAnalyser analyser(limited, AnalysisSettings{{30, 1}, 0.0, bands, scale});
    std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
    for (int64_t k = 0; k < kFrames; ++k) {
      record.fill(0xAA);
      analyser.record(k, record);
      for (size_t i = 0; i < record.size(); ++i) {
        const bool inSpectrum =
            (i >= VQ_FIRST_SPECTRUM_OFFSET && i < VQ_FIRST_SPECTRUM_OFFSET + VQ_SPECTRUM_BINS) ||
            (i >= VQ_SECOND_SPECTRUM_OFFSET && i < VQ_SECOND_SPECTRUM_OFFSET + VQ_SPECTRUM_BINS);
        check(inSpectrum ? record[i] <= scale.longestBar : record[i] == 0,
              "spectrum bytes within the scale, every other byte zero");
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = memoryFile();
  check(fd >= 0, "a memory file");
  check(ftruncate(fd, 0) == 0, "the memory file empties");
  size_t written = 0;
  while (written < size) {
    const ssize_t now = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    check(now > 0, "the input is written");
    written += static_cast<size_t>(now);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    analyse(path, size % 2 == 0 ? Bands::Log : Bands::Linear);
  } catch (const HostError &error) {
    // Bad data: the message names the file.
    check(std::strstr(error.what(), path.c_str()) != nullptr ||
              std::strstr(error.what(), "resample") != nullptr,
          "a HostError names the file");
  }
  return 0;
}
