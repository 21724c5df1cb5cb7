/*
 * Takes rendered frames through write, converts each to the encoder's pixel layout and passes it
 * through frames_ to one encoding thread, which takes the frames in order and sends video and
 * sound packets to the muxer. A failure on that thread is kept in failure_ and thrown again from
 * write or finish. A render ends either with finish, which drains the encoders and commits the
 * file, or with abort, which stops the threads and discards it.
 */
#include "host/output/video_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include "host/common/stop_signals.h"
#include "host/common/terminal_text.h"
#include "host/common/threads.h"
#include "host/output/video_limits.h"
#include "playerkit/av_messages.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

// How often the wait for the encoders looks for a stop signal.
constexpr std::chrono::milliseconds kStopPoll{20};

std::string extensionOf(const std::string &path) {
  return std::filesystem::path(path).extension().string();
}

// Builds the stream description, throwing a UsageError for a size or rate the format cannot take;
// where even sides are needed, 1921x1080 is refused. Alpha is set only if the background is
// transparent and the format can carry it.
VideoStream checkedStream(const RenderOptions &options, VideoFormat format) {
  const std::string extension = extensionOf(options.output);
  if (needsEvenSize(format) && (options.width % 2 != 0 || options.height % 2 != 0)) {
    throw UsageError("--size: " + extension + " video needs an even width and height, got " +
                     std::to_string(options.width) + "x" + std::to_string(options.height));
  }
  const VideoStream stream{format,
                           options.width,
                           options.height,
                           options.fps,
                           options.background.transparent && keepsAlpha(format),
                           options.encoder};
  checkVideoLimits(stream, extension);
  if (options.background.transparent && !keepsAlpha(format) && !options.quiet) {
    say("note: " + extension +
        " keeps no alpha channel, so the transparent background comes "
        "out black; .webm, .mov and .nut keep it");
  }
  return stream;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here. planVideo
// reads stream_, so stream_ has to be declared ahead of plan_.
VideoSink::VideoSink(const RenderOptions &options, VideoFormat format, const SinkContext &context)
    : stream_(checkedStream(options, format)),
      plan_(planVideo(stream_, renderThreads(options), memoryRoom(), extensionOf(options.output))),
      file_(options.output, *context.inputs) {
  // Every failure is reported by us, naming the file; the encoders' own chatter is not printed
  // but kept for the message (a video from --records has no audio decoder to have said so
  // first).
  collectAvMessages();
  const FormatChoice choice = formatChoice(format);
  const std::string &name = options.output;
  // The muxer comes before the encoders because they must know, when opened, whether the container
  // wants global headers.
  muxer_ = std::make_unique<MediaMuxer>(choice.muxer, file_.descriptor(), name);
  const bool globalHeader = muxer_->needsGlobalHeaders();
  writers_ = plan_.converters;
  if (plan_.runs > 1) {
    // The callback looks up frames_ when it is called, not now: frames_ is made further down,
    // before the encoding thread sends a first frame.
    runs_ = std::make_unique<RunEncoder>(
        stream_, plan_.runFrames, plan_.runs, plan_.encoderThreads, globalHeader,
        [this](AVFrame *frame) { frames_->release(frame); }, name);
  } else {
    video_ = openVideoEncoder(stream_, plan_.encoderThreads, globalHeader, name);
  }
  const AVCodecContext &videoContext = runs_ ? runs_->context() : video_->context();
  videoTimeBase_ = videoContext.time_base;
  // No soundtrack: a video without sound.
  if (context.soundtrack) {
    sound_ = std::make_unique<SoundTrack>(context.soundtrack(), format, options.encoder,
                                          globalHeader, name);
  }
  videoStream_ = muxer_->addStream(videoContext);
  if (sound_) {
    soundStream_ = muxer_->addStream(sound_->context());
  }
  AVDictionary *muxerOptions = nullptr;
  if (format == VideoFormat::Mp4) {
    // The index first, so playback starts before the download ends.
    av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
  } else if (format == VideoFormat::Mov) {
    // ProRes frames carry no colour description that players read: the file's colr atom says it.
    av_dict_set(&muxerOptions, "movflags", "+write_colr", 0);
  }
  // The container's header describes its streams, so both are added before the start.
  muxer_->start(&muxerOptions);
  av_dict_free(&muxerOptions);

  const AVPixelFormat layout = videoPixelFormat(format, stream_.alpha);
  frames_ = std::make_unique<OrderedFrames>(plan_.frames, stream_.width, stream_.height, layout);
  const DrawingSize drawing = drawingSizeOf(options);
  enlarges_ = options.scaleFilter == ScaleFilter::Nearest &&
              FrameConverter::enlargesExactly(drawing, layout);
  for (int32_t i = 0; i < writers_; ++i) {
    converters_.push_back(
        enlarges_ ? std::make_unique<FrameConverter>(drawing, stream_.width, stream_.height, layout)
                  : std::make_unique<FrameConverter>(stream_.width, stream_.height, layout));
  }
  // Started last, since encodeAll uses the muxer, the encoders and frames_ at once.
  encoding_ = startThread("for the video encoding", [this] { encodeAll(); });
}

VideoSink::~VideoSink() { stopThreads(); }

void VideoSink::write(int64_t frame, std::span<const uint8_t> pixels) {
  // Checked on entry and again at the end, so a failed encoding stops the render within a frame or
  // so instead of at finish.
  rethrowFailure();
  std::unique_ptr<FrameConverter> converter;
  {
    const std::lock_guard lock(convertersMutex_);
    // The pool holds writers_ converters, so it cannot run empty as long as at most that many
    // threads are in write together. Each converter serves one thread at a time.
    converter = std::move(converters_.back());
    converters_.pop_back();
  }
  AVFrame *picture = frames_->takeFree(frame);
  if (picture != nullptr) {
    converter->convert(pixels, *picture);
    if (stream_.format != VideoFormat::Nut) {
      describeColours(*picture); // for encoders that write it into each frame (ProRes)
    }
    frames_->fill(frame, picture);
  }
  {
    const std::lock_guard lock(convertersMutex_);
    converters_.push_back(std::move(converter));
  }
  rethrowFailure();
}

void VideoSink::writeVideo(AVPacket &packet) {
  muxer_->write(videoStream_, videoTimeBase_, packet);
}

void VideoSink::writeSound(AVPacket &packet) {
  muxer_->write(soundStream_, sound_->context().time_base, packet);
}

void VideoSink::encodeAll() {
  const PacketTaker video = [this](AVPacket &packet) { writeVideo(packet); };
  const PacketTaker sound = [this](AVPacket &packet) { writeSound(packet); };
  // The sound goes with the video, as far as the video has reached.
  const auto soundUpTo = [&](int64_t frames) {
    if (!sound_) {
      return;
    }
    // Turns a frame count into seconds: 90 frames at 30000/1001 are 90 * 1001 / 30000 = 3.003. The
    // cast comes first to keep the division in floating point.
    sound_->encodeUntil(
        static_cast<double>(frames) * stream_.fps.denominator / stream_.fps.numerator, sound);
  };
  try {
    int64_t index = 0;
    while (AVFrame *frame = frames_->takeNext()) {
      if (runs_) {
        runs_->send(frame, index, video);
        // Follows the frames the runs have handed on, not the index just sent, which may be ahead
        // of them.
        soundUpTo(runs_->framesHanded());
      } else {
        frame->pts = index;
        // Frames are reused, and a picture type left in one could force the encoder's choice; none
        // leaves it free.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        try {
          video_->encode(frame, video);
        } catch (...) {
          // The frame goes back to the pool on failure too, before the outer handler records the
          // error.
          frames_->release(frame);
          throw;
        }
        frames_->release(frame);
        soundUpTo(index + 1);
      }
      ++index;
    }
    // The last frame is in: what the encoders still hold, unless the render was stopped.
    if (!frames_->stopped()) {
      // A null frame, or finish for the runs, makes the encoders give out the packets they have
      // delayed.
      if (runs_) {
        runs_->finish(video);
      } else {
        video_->encode(nullptr, video);
      }
      if (sound_) {
        sound_->finish(sound);
      }
    }
  } catch (...) {
    const std::lock_guard lock(failureMutex_);
    // Stored before the frames are stopped, so that a writer left without a picture by the stop
    // finds the reason in its closing rethrowFailure.
    failure_ = std::current_exception();
    frames_->stop();
  }
  const std::lock_guard lock(failureMutex_);
  // Set after success and failure alike: finish waits for it and would otherwise never wake for
  // good.
  encoded_ = true;
  encodedChanged_.notify_all();
}

void VideoSink::rethrowFailure() {
  const std::lock_guard lock(failureMutex_);
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

void VideoSink::finish() {
  frames_->close();
  // The encoders may be far behind the module: a stop signal meanwhile still stops the render.
  {
    std::unique_lock lock(failureMutex_);
    // Wakes at least every 20 ms to look for a signal. Throwing here leaves the encoding thread
    // running; stopThreads ends it, from abort or the destructor.
    while (!encodedChanged_.wait_for(lock, kStopPoll, [&] { return encoded_; })) {
      if (const int signal = stopSignal()) {
        throw Stopped(signal,
                      "stopped by " + signalName(signal) + " while the last frames were encoded");
      }
    }
  }
  // After the join the encoding thread no longer touches the muxer. A stored failure is thrown
  // before the muxer finishes and the file is committed, so a broken encoding does not get its
  // final name.
  encoding_.join();
  rethrowFailure();
  muxer_->finish();
  file_.commit(true);
}

// Can run twice, from abort and then the destructor, as joinable is false after the first join.
// The frames are stopped before the join because encodeAll may be waiting for the next one.
void VideoSink::stopThreads() noexcept {
  if (frames_) {
    frames_->stop();
  }
  if (encoding_.joinable()) {
    encoding_.join();
  }
  if (runs_) {
    runs_->stop();
  }
}

void VideoSink::abort() noexcept {
  // The threads end first, so that no packet is still being written to the file when it is
  // discarded.
  stopThreads();
  file_.discard();
}

} // namespace vq::host
