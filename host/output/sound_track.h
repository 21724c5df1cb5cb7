// A video's sound: the host's own decoded samples (stereo float, downmixed as the analysis has
// them), non-finite samples made silent, brought by libswresample to the encoder's sample format
// and, only where the encoder does not take the rate, to its rate; encoded in the encoder's
// frame size, a little at a time as the video goes, so the sound is never held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/output/encoder.h"
#include "playerkit/sample_source.h"

extern "C" {
struct AVAudioFifo;
struct AVFrame;
struct SwrContext;
}

namespace vq::host {

class SoundTrack {
public:
  SoundTrack(std::unique_ptr<SampleSource> source, VideoFormat format,
             const EncoderOptions &options, bool globalHeader, const std::string &name);
  ~SoundTrack();
  SoundTrack(const SoundTrack &) = delete;
  SoundTrack &operator=(const SoundTrack &) = delete;

  const AVCodecContext &context() const { return encoder_->context(); }

  // Encodes the sound up to `seconds` from its start (or its end, if sooner).
  void encodeUntil(double seconds, const PacketTaker &take);
  // Encodes the rest of the sound and drains the encoder.
  void finish(const PacketTaker &take);

private:
  // Reads one block of the source into the FIFO; false at the end of the sound.
  bool readBlock();
  // Encodes whole encoder frames from the FIFO (with `last`, the part frame at the end too).
  void encodeFifo(bool last, const PacketTaker &take);

  std::unique_ptr<SampleSource> source_;
  std::unique_ptr<Encoder> encoder_;
  SwrContext *resampler_ = nullptr;
  AVAudioFifo *fifo_ = nullptr;
  AVFrame *frame_ = nullptr;
  int frameSize_ = 0;
  int64_t samplesRead_ = 0; // at the source's rate
  int64_t samplesSent_ = 0; // at the encoder's rate
  bool ended_ = false;
  std::vector<float> left_;
  std::vector<float> right_;
  std::string name_;
};

} // namespace vq::host
