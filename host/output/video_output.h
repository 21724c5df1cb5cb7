// Video out, encoded and muxed in this process by libavcodec and libavformat (the formats and
// their codecs: video_format.h). No other program is started.
//
// The module's RGBA frames are converted to the encoder's layout by a few writer threads at
// once (frame_conversion.h), and taken in order by one encoding thread, which encodes them
// (H.264, ProRes, raw RGBA: one encoder, with its own threads; VP9: runs side by side,
// run_encoder.h), encodes the sound as far as the video has come (sound_track.h), and muxes
// both into the output's temporary file (media_muxer.h), renamed into place when complete
// (output_file.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/output/encoder.h"
#include "host/output/frame_conversion.h"
#include "host/output/media_muxer.h"
#include "host/output/ordered_frames.h"
#include "host/output/output_file.h"
#include "host/output/output_sink.h"
#include "host/output/run_encoder.h"
#include "host/output/sound_track.h"
#include "host/output/video_format.h"
#include "host/output/video_memory.h"

namespace vq::host {

class VideoSink final : public OutputSink {
public:
  // Checks the size and rate against the format and its encoder, and the name against the
  // inputs; opens the encoders and writes the file's header. Throws a UsageError or HostError.
  VideoSink(const RenderOptions &options, VideoFormat format, const SinkContext &context);
  ~VideoSink() override;

  int32_t pixelBytes() const override { return 4; }
  int32_t writers() const override { return writers_; }
  bool enlargesDrawnFrames() const override { return enlarges_; }
  void write(int64_t frame, std::span<const uint8_t> pixels) override;
  void finish() override;
  void abort() noexcept override;
  std::string name() const override { return file_.path(); }

private:
  // The encoding thread: frames in order to the encoder, packets to the muxer.
  void encodeAll();
  void writeVideo(AVPacket &packet);
  void writeSound(AVPacket &packet);
  void rethrowFailure();
  void stopThreads() noexcept;

  VideoStream stream_;
  VideoPlan plan_; // threads, runs and frames, within the memory the process may have
  OutputFile file_;
  int32_t writers_ = 1;
  // The module's frames are converted at the size drawn and enlarged plane by plane.
  bool enlarges_ = false;
  std::unique_ptr<MediaMuxer> muxer_;
  std::unique_ptr<Encoder> video_;   // one encoder, or
  std::unique_ptr<RunEncoder> runs_; // VP9 runs side by side
  std::unique_ptr<SoundTrack> sound_;
  AVRational videoTimeBase_{};
  int videoStream_ = 0;
  int soundStream_ = 0;
  std::unique_ptr<OrderedFrames> frames_;
  std::mutex convertersMutex_;
  std::vector<std::unique_ptr<FrameConverter>> converters_; // free ones
  std::thread encoding_;
  std::mutex failureMutex_; // over failure_ and encoded_
  std::exception_ptr failure_;
  std::condition_variable encodedChanged_;
  bool encoded_ = false; // the encoding thread has ended
};

} // namespace vq::host
