// A media file written by libavformat's muxers (mp4, matroska, webm, mov, nut) into an open
// file, through an AVIOContext of our own over its file descriptor: the file is never opened
// again by name, so nothing planted under its name is followed, and a write that fails keeps
// its errno for the message. A muxer that reads its file back (mp4's +faststart moves the
// index to the front) gets a second context over the same descriptor with a position of its
// own.
#pragma once

#include <cstdint>
#include <string>

#include "playerkit/av_messages.h"

extern "C" {
#include <libavutil/rational.h>
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
}

namespace vq::host {

class MediaMuxer {
public:
  // `formatName` is libavformat's short name ("mp4", "webm", ...); `fd` stays ours (not
  // closed); `name` is the output's name in messages. Throws a HostError.
  MediaMuxer(const char *formatName, int fd, std::string name);
  ~MediaMuxer();
  MediaMuxer(const MediaMuxer &) = delete;
  MediaMuxer &operator=(const MediaMuxer &) = delete;

  // Whether the container keeps the codecs' headers apart (encoders then need
  // AV_CODEC_FLAG_GLOBAL_HEADER).
  bool needsGlobalHeaders() const;
  // A stream carrying what `encoder` (opened) makes; its index for write(). Before start().
  int addStream(const AVCodecContext &encoder);
  // Writes the file header; `options` are the muxer's (as "movflags" = "+faststart").
  void start(AVDictionary **options);
  // One packet of stream `stream`, its times in `timeBase` (its encoder's); the packet is taken
  // (left blank). Throws a HostError naming the output and the reason.
  void write(int stream, AVRational timeBase, AVPacket &packet);
  // Writes what is left and the trailer, and checks that every byte reached the file.
  void finish();

private:
  [[noreturn]] void fail(const std::string &what, int averror) const;

  AVFormatContext *format_ = nullptr;
  std::string name_;
  bool started_ = false;
};

} // namespace vq::host
