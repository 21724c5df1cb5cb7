// Video out, through Debian's ffmpeg program: raw RGBA frames on its standard input, the
// soundtrack read by ffmpeg from an audio file, muxed into one file.
//
//   .mp4 / .mkv   H.264 (libx264) in yuv420p, which every player shows, with AAC sound
//   .webm         VP9 (libvpx-vp9) with Opus sound; yuva420p, so alpha is kept, when the
//                 background is transparent
//   .mov          ProRes 4444 (prores_ks) with AAC sound; with its alpha channel when the
//                 background is transparent
//
// ffmpeg is started without a shell, from an argument vector. Every path given to it is
// prefixed "file:", so a name beginning with '-' (or holding a ':') is never read as an option
// or a protocol.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq::host {

enum class VideoFormat { Mp4, Mkv, Webm, Mov };

// The container an output name asks for, by its extension (case-insensitive); none if it is
// not a video name.
std::optional<VideoFormat> videoFormatOf(const std::string &path);

// Whether the format carries an alpha channel (and so keeps a transparent background).
bool keepsAlpha(VideoFormat format);

// Whether the format's pixel layout needs an even width and height (4:2:0 chroma).
bool needsEvenSize(VideoFormat format);

struct VideoSettings {
  std::string outputPath;
  std::string audioPath; // the soundtrack to mux in
  VideoFormat format = VideoFormat::Mp4;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  bool transparent = false;
};

// The full argument vector, program name first.
std::vector<std::string> ffmpegArguments(const VideoSettings &settings);

// One running ffmpeg, started with the default dispositions of SIGPIPE and SIGCHLD. Frames go
// in with writeFrame; finish() closes its input, waits for it and throws a HostError carrying
// ffmpeg's own messages if it failed, or if its exit status cannot be had (it was reaped
// elsewhere, as under an ignored SIGCHLD). A writer destroyed without finish() stops ffmpeg.
class VideoWriter {
public:
  explicit VideoWriter(const VideoSettings &settings);
  ~VideoWriter();
  VideoWriter(const VideoWriter &) = delete;
  VideoWriter &operator=(const VideoWriter &) = delete;

  // width x height x 4 bytes: R, G, B, A per pixel, top row first.
  void writeFrame(std::span<const uint8_t> rgba);
  void finish();

private:
  [[noreturn]] void fail(const std::string &what);
  std::string ffmpegMessages() const;
  // Waits for ffmpeg to end and returns its wait status; nothing, with the reason's errno in
  // waitError_, if waitpid failed or there is no ffmpeg to wait for.
  std::optional<int> waitForExit();

  VideoSettings settings_;
  pid_t child_ = -1;
  int input_ = -1;    // write end of ffmpeg's standard input
  int messages_ = -1; // ffmpeg's standard error, an unlinked temporary file
  int waitError_ = 0; // errno of a failed waitpid
};

} // namespace vq::host
