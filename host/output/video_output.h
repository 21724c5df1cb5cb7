// Video out, through Debian's ffmpeg program: raw frames on its standard input (Y'CbCr made in
// the host by libswscale for H.264 and VP9, RGBA for ProRes), the soundtrack read by ffmpeg from
// an audio file, muxed into one file. ffmpeg writes the temporary file beside the output, which
// is renamed into place when ffmpeg has finished it (output_file.h).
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

#include "host/common/frame_rate.h"
#include "host/output/output_file.h"
#include "host/output/output_sink.h"
#include "host/output/yuv_conversion.h"

namespace vq::host {

enum class VideoFormat { Mp4, Mkv, Webm, Mov };

// The container an output name asks for, by its extension (case-insensitive); none if it is
// not a video name.
std::optional<VideoFormat> videoFormatOf(const std::string &path);

// Whether the format carries an alpha channel (and so keeps a transparent background).
bool keepsAlpha(VideoFormat format);

// Whether the format's pixel layout needs an even width and height (4:2:0 chroma).
bool needsEvenSize(VideoFormat format);

// What the host sends down the pipe.
enum class PipeFormat { Rgba, Yuv420p, Yuva420p };

// The pipe format for a video of `format`, transparent or not.
PipeFormat pipeFormatFor(VideoFormat format, bool transparent);

struct VideoSettings {
  std::string outputPath;
  std::string audioPath; // the soundtrack to mux in
  VideoFormat format = VideoFormat::Mp4;
  int32_t width = 0;
  int32_t height = 0;
  FrameRate fps;
  bool transparent = false;
  PipeFormat input = PipeFormat::Rgba;
  std::string name = {}; // the output's name in messages (default: outputPath)
};

// The full argument vector, program name first.
std::vector<std::string> ffmpegArguments(const VideoSettings &settings);

// One running ffmpeg, started with the default dispositions of SIGPIPE and SIGCHLD. Frames go
// in with writeFrame; finish() closes its input, waits for it and throws a HostError carrying
// ffmpeg's own messages if it failed, or if its exit status cannot be had (it was reaped
// elsewhere, as under an ignored SIGCHLD). A writer destroyed without finish() stops ffmpeg.
// ffmpeg runs in a process group of its own, so a Ctrl-C on the terminal reaches only us, and
// we decide what becomes of its file.
class VideoWriter {
public:
  explicit VideoWriter(const VideoSettings &settings);
  ~VideoWriter();
  VideoWriter(const VideoWriter &) = delete;
  VideoWriter &operator=(const VideoWriter &) = delete;

  // One frame in the settings' pipe format (RGBA: R, G, B, A per pixel, top row first).
  void writeFrame(std::span<const uint8_t> frame);
  void finish();

private:
  [[noreturn]] void fail(const std::string &what);
  std::string ffmpegMessages() const;
  std::string outputName() const;
  // Waits for ffmpeg to end and returns its wait status; nothing, with the reason's errno in
  // waitError_, if waitpid failed or there is no ffmpeg to wait for.
  std::optional<int> waitForExit();

  VideoSettings settings_;
  pid_t child_ = -1;
  int input_ = -1;    // write end of ffmpeg's standard input
  int messages_ = -1; // ffmpeg's standard error, an unlinked temporary file
  int waitError_ = 0; // errno of a failed waitpid
};

// The output: a video file, written by ffmpeg under a temporary name and renamed into place when
// ffmpeg has finished it.
class VideoSink final : public OutputSink {
public:
  // Checks the size against the format and the name against the inputs, and starts ffmpeg.
  VideoSink(const RenderOptions &options, VideoFormat format, const SinkContext &context);

  int32_t pixelBytes() const override { return 4; }
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override;
  void abort() noexcept override;
  std::string name() const override { return file_.path(); }

private:
  OutputFile file_;
  std::optional<YuvConverter> converter_;
  std::optional<VideoWriter> writer_;
};

} // namespace vq::host
