// One libavcodec encoder, opened with the host's settings for a format: frames in, packets out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/output/video_format.h"
#include "host/render/render_options.h"
#include "playerkit/frame_rate.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace vq::host {

using PacketTaker = std::function<void(AVPacket &)>;

class Encoder {
public:
  // Takes the opened context; `name` is the output's name in messages.
  Encoder(AVCodecContext *context, std::string name);
  ~Encoder();
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;

  const AVCodecContext &context() const { return *context_; }

  // Encodes `frame` (nullptr: the end, drains what the encoder holds) and hands every packet
  // that comes out to `take`. Throws a HostError with the encoder's reason.
  void encode(const AVFrame *frame, const PacketTaker &take);

private:
  AVCodecContext *context_;
  AVPacket *packet_;
  std::string name_;
  std::string codec_; // the encoder's name, for messages
};

// What a video stream is.
struct VideoStream {
  VideoFormat format = VideoFormat::Mp4;
  int32_t width = 0;
  int32_t height = 0;
  FrameRate fps;
  bool alpha = false; // a transparent background, kept where the format has alpha
  EncoderOptions encoder;
};

// The video encoder of the stream's format. `threads` is the encoder's own threads (0: its
// choice); `globalHeader` when the container keeps the codec's headers apart. Throws a
// HostError naming the encoder and its reason.
std::unique_ptr<Encoder> openVideoEncoder(const VideoStream &stream, int threads, bool globalHeader,
                                          const std::string &name);

// The audio encoder of the format, for stereo sound at `sampleRate` (kept if the encoder takes
// it, else the nearest rate it takes, 48 kHz for Opus).
std::unique_ptr<Encoder> openAudioEncoder(VideoFormat format, int32_t sampleRate,
                                          const EncoderOptions &options, bool globalHeader,
                                          const std::string &name);

} // namespace vq::host
