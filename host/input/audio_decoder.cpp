#include "host/input/audio_decoder.h"
#include "playerkit/av_messages.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>

#include "host/input/containers.h"
#include "playerkit/converter.h"
#include "playerkit/host_error.h"
#include "records/record_format.h"
#include "safefile/file_kind.h"

namespace vq::host {
namespace {

constexpr int kIoBufferSize = 64 * 1024;
// A sample rate above this is taken for a corrupt header, not for sound.
constexpr int kMaxSampleRate = 10'000'000;
// The most samples one decoded frame may become (a frame at another rate than the stream's first
// is converted to that rate).
constexpr int kMaxBlock = 1 << 20;

// libavformat reads through these callbacks from a descriptor we opened and checked ourselves.
int readPacket(void *opaque, uint8_t *buffer, int size) {
  const int fd = *static_cast<int *>(opaque);
  for (;;) {
    const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
    if (got > 0) {
      return static_cast<int>(got);
    }
    if (got == 0) {
      return AVERROR_EOF;
    }
    if (errno != EINTR) {
      return AVERROR(errno);
    }
  }
}

int64_t seekTo(void *opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int *>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at >= 0 ? static_cast<int64_t>(at) : AVERROR(errno);
}

} // namespace

struct AudioDecoder::State {
  std::string path;
  int fd = -1;
  AVIOContext *io = nullptr;
  AVFormatContext *format = nullptr;
  AVCodecContext *codec = nullptr;
  SwrContext *resampler = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  int stream = -1;
  int32_t channels = 0;
  int64_t declared = 0;
  bool demuxerDone = false;
  bool decoderDone = false;
  // After a seek: the samples before this one are decoded and dropped; -1 when not seeking.
  int64_t seekTarget = -1;
  bool nestedOpenRefused = false;

  // What the downmix is set up for.
  int downmixFormat = -1;
  int downmixChannels = 0;
  int downmixRate = 0;
  int outputRate = 0; // the rate reported on opening, which every sample comes out at

  [[noreturn]] void fail(const std::string &reason) const {
    throw HostError("cannot read audio file '" + path + "': " + reason);
  }

  // Opened without blocking, so that a FIFO with no writer cannot hang us, then checked: only a
  // regular file goes on.
  void openFile() {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      fail(errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      fail(std::strerror(errno));
    }
    if (const std::string kind = safefile::notRegularText(info.st_mode); !kind.empty()) {
      fail(kind);
    }
    if (info.st_size == 0) {
      fail("the file is empty");
    }
    // A record file of `analyse` would otherwise be taken for some container's broken stream.
    std::array<uint8_t, records::kMagic.size()> start{};
    if (::pread(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size()) &&
        start == records::kMagic) {
      fail("this is a record file: use --records");
    }
  }

  // libavformat reads the file through our descriptor, and finds its container and streams.
  void openContainer() {
    makeIo();
    const AVInputFormat *const container = probeContainer();
    format = avformat_alloc_context();
    if (format == nullptr) {
      fail("out of memory");
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the file itself is read: a demuxer that asks to open anything else is refused.
    format->opaque = this;
    format->io_open = refuseNestedOpen;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kLocalProtocols, 0);
    av_dict_set(&options, "format_whitelist", readContainers().c_str(), 0);
    const int error = avformat_open_input(&format, path.c_str(), container, &options);
    av_dict_free(&options);
    if (error < 0) {
      // avformat_open_input frees the context on failure.
      format = nullptr;
      if (nestedOpenRefused) {
        fail(avFailure(error));
      }
      // The reader's own words where it logged any ("ogg: Header processing failed: ...").
      fail("libavformat cannot read it: " + avFailureText(error));
    }
    if (const int found = avformat_find_stream_info(format, nullptr); found < 0) {
      fail("cannot read its streams: " + avFailure(found));
    }
  }

  void makeIo() {
    auto *const buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
      fail("out of memory");
    }
    io = avio_alloc_context(buffer, kIoBufferSize, 0, &fd, readPacket, nullptr, seekTo);
    if (io == nullptr) {
      av_free(buffer);
      fail("out of memory");
    }
  }

  // The container, found from the file's first bytes (and its name) as libavformat finds it,
  // and checked before any demuxer runs: what is not read is refused with what it is.
  const AVInputFormat *probeContainer() {
    const AVInputFormat *container = nullptr;
    if (const int error = av_probe_input_buffer2(io, &container, path.c_str(), nullptr, 0, 0);
        error < 0 || container == nullptr) {
      fail(error == AVERROR_INVALIDDATA || container == nullptr
               ? "not a format that ffmpeg's libavformat reads"
               : avErrorText(error));
    }
    const char *const longName = container->long_name != nullptr ? container->long_name : "";
    if (const std::string refusal = containerRefusal(container->name, longName); !refusal.empty()) {
      fail(refusal);
    }
    return container;
  }

  // libavformat's way to open another file or address (a playlist's entries, a film's external
  // references): never taken.
  static int refuseNestedOpen(AVFormatContext *context, AVIOContext ** /*io*/, const char * /*url*/,
                              int /*flags*/, AVDictionary ** /*options*/) {
    static_cast<State *>(context->opaque)->nestedOpenRefused = true;
    return AVERROR(EPERM);
  }

  // A failure of libavformat's, and whether it came of a refused nested open.
  std::string avFailure(int code) const {
    return nestedOpenRefused ? "it asks to open another file or address, which is never done "
                               "(only the file itself is read)"
                             : avErrorText(code);
  }

  // The best audio stream; every other stream is skipped unread. Returns its decoder.
  const AVCodec *pickStream() {
    const AVCodec *decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) {
      fail("it holds no sound track");
    }
    if (stream < 0 || decoder == nullptr) {
      fail("no decoder for its sound track in the installed libavcodec");
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      format->streams[i]->discard =
          static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    return decoder;
  }

  // Opens the stream's decoder and checks the rate and channels it reports.
  void openCodec(const AVCodec *decoder) {
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) {
      fail("out of memory");
    }
    if (const int error = avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        error < 0) {
      fail(avFailureText(error));
    }
    if (const int error = avcodec_open2(codec, decoder, nullptr); error < 0) {
      fail("cannot open its " + std::string(decoder->name) + " decoder: " + avFailureText(error));
    }
    const int rate = codec->sample_rate;
    channels = codec->ch_layout.nb_channels;
    if (rate < 1 || rate > kMaxSampleRate) {
      fail("its sample rate " + std::to_string(rate) + " Hz is not 1 to " +
           std::to_string(kMaxSampleRate) + " Hz");
    }
    if (channels < 1) {
      fail("its sound track has no channels");
    }
    outputRate = rate;
  }

  // The declared length, for planning; the render counts what it really decodes.
  void readDeclaredLength() {
    const AVStream *const audio = format->streams[stream];
    if (audio->duration > 0 && audio->time_base.num > 0 && audio->time_base.den > 0) {
      declared = av_rescale_q(audio->duration, audio->time_base, AVRational{1, outputRate});
    } else if (format->duration > 0) {
      declared = av_rescale(format->duration, outputRate, AV_TIME_BASE);
    }
  }

  void allocateFrames() {
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) {
      fail("out of memory");
    }
  }

  // Sets the downmix up for samples of this layout, format and rate (again when a stream changes
  // them midway); what comes out is always at outputRate. Channels without a known layout (some
  // WAV files) get the default layout for their count.
  void downmixFor(const AVChannelLayout &layout, int sampleFormat, int inputRate) {
    if (const std::string why =
            makeStereoConverter(resampler, {layout, sampleFormat, inputRate, outputRate});
        !why.empty()) {
      fail("cannot downmix its " + std::to_string(layout.nb_channels) +
           " channels to stereo: " + why);
    }
    downmixFormat = sampleFormat;
    downmixChannels = layout.nb_channels;
    downmixRate = inputRate;
  }

  // A stream may change its layout, sample format or rate midway (chained Ogg files do): the
  // downmix follows the decoded frame.
  void followFrame() {
    const int frameRate = frame->sample_rate > 0 ? frame->sample_rate : downmixRate;
    if (frame->format == downmixFormat && frame->ch_layout.nb_channels == downmixChannels &&
        frameRate == downmixRate) {
      return;
    }
    if (frame->ch_layout.nb_channels < 1 || frameRate > kMaxSampleRate) {
      av_frame_unref(frame);
      fail("a part of its sound has no channels or no usable rate");
    }
    downmixFor(frame->ch_layout, frame->format, frameRate);
  }

  // The decoded frame, downmixed to stereo at outputRate, into `left` and `right`. Returns the
  // number of samples made (0 while the resampler gathers its first input).
  int convertFrame(std::vector<float> &left, std::vector<float> &right) {
    const int count = frame->nb_samples;
    followFrame();
    // Room for what a changed rate makes of the frame.
    const int room = swr_get_out_samples(resampler, count);
    if (room < 0 || room > kMaxBlock) {
      av_frame_unref(frame);
      fail(room < 0 ? "cannot convert its samples"
                    : "a part of its sound changes the rate too far to follow");
    }
    left.resize(static_cast<size_t>(room));
    right.resize(static_cast<size_t>(room));
    uint8_t *out[2] = {reinterpret_cast<uint8_t *>(left.data()),
                       reinterpret_cast<uint8_t *>(right.data())};
    const int converted = swr_convert(resampler, out, room,
                                      const_cast<const uint8_t **>(frame->extended_data), count);
    av_frame_unref(frame);
    if (converted < 0) {
      fail("cannot convert its samples: " + avFailureText(converted));
    }
    left.resize(static_cast<size_t>(converted));
    right.resize(static_cast<size_t>(converted));
    return converted;
  }

  // The next packet of our stream to the decoder, or, at the end of the file, the signal to
  // give out what it still holds.
  void feedDecoder() {
    if (demuxerDone) {
      fail("its decoder did not finish");
    }
    const int got = av_read_frame(format, packet);
    if (got == AVERROR_EOF) {
      demuxerDone = true;
      avcodec_send_packet(codec, nullptr); // drain what the decoder holds
      return;
    }
    if (got < 0) {
      fail("cannot read it: " + avFailureText(got));
    }
    if (packet->stream_index == stream) {
      const int sent = avcodec_send_packet(codec, packet);
      // A damaged packet is skipped, as the ffmpeg program does; the rest still plays.
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
        av_packet_unref(packet);
        fail("cannot decode its sound: " + avFailureText(sent));
      }
    }
    av_packet_unref(packet);
  }

  // Where the decoded frame starts, in output samples from the start of the sound; `fallback`
  // when it carries no timestamp.
  int64_t frameStart(int64_t fallback) const {
    const AVStream *const audio = format->streams[stream];
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
      pts = frame->pts;
    }
    if (pts == AV_NOPTS_VALUE || audio->time_base.num <= 0 || audio->time_base.den <= 0) {
      return fallback;
    }
    const int64_t first = audio->start_time == AV_NOPTS_VALUE ? 0 : audio->start_time;
    return av_rescale_q(pts - first, audio->time_base, AVRational{1, outputRate});
  }

  void seek(int64_t sample) {
    const AVStream *const audio = format->streams[stream];
    const int64_t first = audio->start_time == AV_NOPTS_VALUE ? 0 : audio->start_time;
    const int64_t target = first + av_rescale_q(std::max<int64_t>(0, sample),
                                                AVRational{1, outputRate}, audio->time_base);
    // The last point at or before the target from which decoding can start.
    if (const int error = avformat_seek_file(format, stream, std::numeric_limits<int64_t>::min(),
                                             target, target, 0);
        error < 0) {
      fail("cannot seek in it: " + avFailureText(error));
    }
    avcodec_flush_buffers(codec);
    downmixFor(codec->ch_layout, downmixFormat, downmixRate); // drops what the downmix holds
    demuxerDone = false;
    decoderDone = false;
    seekTarget = std::max<int64_t>(0, sample);
  }

  // Drops the samples before the seek's target from a converted frame that began at `begin`.
  void trimToTarget(int64_t begin, std::vector<float> &left, std::vector<float> &right) {
    const auto count = static_cast<int64_t>(left.size());
    const int64_t drop = std::clamp<int64_t>(seekTarget - begin, 0, count);
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(drop));
    right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(drop));
    if (begin + count > seekTarget) {
      seekTarget = -1;
    }
  }

  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

AudioDecoder::AudioDecoder(const std::string &path) : state_(std::make_unique<State>()) {
  State &s = *state_;
  s.path = path;
  collectAvMessages(); // every failure is reported by us, naming the file and the reason
  takeAvMessage();     // nothing left over from an earlier file
  s.openFile();
  s.openContainer();
  s.openCodec(s.pickStream());
  s.readDeclaredLength();
  s.downmixFor(s.codec->ch_layout, s.codec->sample_fmt, s.outputRate);
  s.allocateFrames();
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::seek(int64_t sample) { state_->seek(sample); }

int32_t AudioDecoder::sampleRate() const { return state_->outputRate; }
int64_t AudioDecoder::declaredSamples() const { return state_->declared; }
int32_t AudioDecoder::channels() const { return state_->channels; }

bool AudioDecoder::read(std::vector<float> &left, std::vector<float> &right) {
  State &s = *state_;
  left.clear();
  right.clear();
  while (!s.decoderDone) {
    const int received = avcodec_receive_frame(s.codec, s.frame);
    if (received == 0) {
      if (s.frame->nb_samples <= 0) {
        av_frame_unref(s.frame);
        continue;
      }
      const int64_t begin = s.seekTarget >= 0 ? s.frameStart(s.seekTarget) : 0;
      if (s.convertFrame(left, right) > 0 && s.seekTarget >= 0) {
        s.trimToTarget(begin, left, right);
      }
      if (!left.empty()) {
        return true;
      }
    } else if (received == AVERROR_EOF) {
      s.decoderDone = true;
    } else if (received == AVERROR(EAGAIN)) {
      s.feedDecoder();                            // the decoder wants more data
    } else if (received != AVERROR_INVALIDDATA) { // a damaged frame is skipped too
      s.fail("cannot decode its sound: " + avFailureText(received));
    }
  }
  return false;
}

} // namespace vq::host
