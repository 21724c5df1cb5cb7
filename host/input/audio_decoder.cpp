#include "host/input/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/common/host_error.h"

namespace vq::host {
namespace {

constexpr int kIoBufferSize = 64 * 1024;
// A sample rate above this is taken for a corrupt header, not for sound.
constexpr int kMaxSampleRate = 10'000'000;
// The most samples one decoded frame may become (a frame at another rate than the stream's first
// is converted to that rate).
constexpr int kMaxBlock = 1 << 20;

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "it is a folder";
  }
  if (S_ISFIFO(mode)) {
    return "it is a FIFO (named pipe), not a regular file";
  }
  if (S_ISCHR(mode)) {
    return "it is a character device, not a regular file";
  }
  if (S_ISBLK(mode)) {
    return "it is a block device, not a regular file";
  }
  if (S_ISSOCK(mode)) {
    return "it is a socket, not a regular file";
  }
  return S_ISREG(mode) ? std::string() : "it is not a regular file";
}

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

std::string notARegularFile(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
  }
  return kindOf(info.st_mode);
}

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

  // What the downmix is set up for.
  int downmixFormat = -1;
  int downmixChannels = 0;
  int downmixRate = 0;
  int outputRate = 0; // the rate reported on opening, which every sample comes out at

  [[noreturn]] void fail(const std::string &reason) const {
    throw HostError("cannot read audio file '" + path + "': " + reason);
  }

  // Sets the downmix up for samples of this layout, format and rate (again when a stream changes
  // them midway); what comes out is always at outputRate.
  void downmixFor(const AVChannelLayout &layout, int sampleFormat, int inputRate) {
    swr_free(&resampler);
    // Channels without a known layout (some WAV files) get the default layout for their count.
    AVChannelLayout input{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&input, layout.nb_channels);
    } else if (av_channel_layout_copy(&input, &layout) < 0) {
      fail("out of memory");
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const int made =
        swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLTP, outputRate, &input,
                            static_cast<AVSampleFormat>(sampleFormat), inputRate, 0, nullptr);
    av_channel_layout_uninit(&input);
    if (made < 0 || swr_init(resampler) < 0) {
      fail("cannot downmix its " + std::to_string(layout.nb_channels) + " channels to stereo");
    }
    downmixFormat = sampleFormat;
    downmixChannels = layout.nb_channels;
    downmixRate = inputRate;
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
  av_log_set_level(AV_LOG_QUIET); // every failure is reported by us, naming the file

  // Opened without blocking, so that a FIFO with no writer cannot hang us, then checked: only a
  // regular file goes on.
  s.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (s.fd < 0) {
    s.fail(errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(s.fd, &info) != 0) {
    s.fail(std::strerror(errno));
  }
  if (const std::string kind = kindOf(info.st_mode); !kind.empty()) {
    s.fail(kind);
  }
  if (info.st_size == 0) {
    s.fail("the file is empty");
  }

  auto *const buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) {
    s.fail("out of memory");
  }
  s.io = avio_alloc_context(buffer, kIoBufferSize, 0, &s.fd, readPacket, nullptr, seekTo);
  if (s.io == nullptr) {
    av_free(buffer);
    s.fail("out of memory");
  }
  s.format = avformat_alloc_context();
  if (s.format == nullptr) {
    s.fail("out of memory");
  }
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (const int error = avformat_open_input(&s.format, path.c_str(), nullptr, nullptr); error < 0) {
    // avformat_open_input frees the context on failure.
    s.format = nullptr;
    s.fail(error == AVERROR_INVALIDDATA ? "not a format that ffmpeg's libavformat reads"
                                        : avError(error));
  }
  if (const int error = avformat_find_stream_info(s.format, nullptr); error < 0) {
    s.fail("cannot read its streams: " + avError(error));
  }
  const AVCodec *decoder = nullptr;
  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (s.stream == AVERROR_STREAM_NOT_FOUND) {
    s.fail("it holds no sound track");
  }
  if (s.stream < 0 || decoder == nullptr) {
    s.fail("no decoder for its sound track in the installed libavcodec");
  }
  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    s.format->streams[i]->discard =
        static_cast<int>(i) == s.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  const AVStream *const stream = s.format->streams[s.stream];

  s.codec = avcodec_alloc_context3(decoder);
  if (s.codec == nullptr) {
    s.fail("out of memory");
  }
  if (const int error = avcodec_parameters_to_context(s.codec, stream->codecpar); error < 0) {
    s.fail(avError(error));
  }
  if (const int error = avcodec_open2(s.codec, decoder, nullptr); error < 0) {
    s.fail("cannot open its " + std::string(decoder->name) + " decoder: " + avError(error));
  }
  const int rate = s.codec->sample_rate;
  s.channels = s.codec->ch_layout.nb_channels;
  if (rate < 1 || rate > kMaxSampleRate) {
    s.fail("its sample rate " + std::to_string(rate) + " Hz is not 1 to " +
           std::to_string(kMaxSampleRate) + " Hz");
  }
  if (s.channels < 1) {
    s.fail("its sound track has no channels");
  }

  // The declared length, for planning; the render counts what it really decodes.
  if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0) {
    s.declared = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
  } else if (s.format->duration > 0) {
    s.declared = av_rescale(s.format->duration, rate, AV_TIME_BASE);
  }

  s.outputRate = rate;
  s.downmixFor(s.codec->ch_layout, s.codec->sample_fmt, rate);
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (s.packet == nullptr || s.frame == nullptr) {
    s.fail("out of memory");
  }
}

AudioDecoder::~AudioDecoder() = default;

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
      const int count = s.frame->nb_samples;
      if (count <= 0) {
        av_frame_unref(s.frame);
        continue;
      }
      // A stream may change its layout, sample format or rate midway (chained Ogg files do).
      const int frameRate = s.frame->sample_rate > 0 ? s.frame->sample_rate : s.downmixRate;
      if (s.frame->format != s.downmixFormat ||
          s.frame->ch_layout.nb_channels != s.downmixChannels || frameRate != s.downmixRate) {
        if (s.frame->ch_layout.nb_channels < 1 || frameRate > kMaxSampleRate) {
          av_frame_unref(s.frame);
          s.fail("a part of its sound has no channels or no usable rate");
        }
        s.downmixFor(s.frame->ch_layout, s.frame->format, frameRate);
      }
      // Room for what a changed rate makes of the frame.
      const int room = swr_get_out_samples(s.resampler, count);
      if (room < 0 || room > kMaxBlock) {
        av_frame_unref(s.frame);
        s.fail(room < 0 ? "cannot convert its samples"
                        : "a part of its sound changes the rate too far to follow");
      }
      left.resize(static_cast<size_t>(room));
      right.resize(static_cast<size_t>(room));
      uint8_t *out[2] = {reinterpret_cast<uint8_t *>(left.data()),
                         reinterpret_cast<uint8_t *>(right.data())};
      const int converted = swr_convert(
          s.resampler, out, room, const_cast<const uint8_t **>(s.frame->extended_data), count);
      av_frame_unref(s.frame);
      if (converted < 0) {
        s.fail("cannot convert its samples: " + avError(converted));
      }
      left.resize(static_cast<size_t>(converted));
      right.resize(static_cast<size_t>(converted));
      if (converted > 0) {
        return true;
      }
      continue;
    }
    if (received == AVERROR_EOF) {
      s.decoderDone = true;
      break;
    }
    if (received == AVERROR_INVALIDDATA) {
      continue; // a damaged frame is skipped too
    }
    if (received != AVERROR(EAGAIN)) {
      s.fail("cannot decode its sound: " + avError(received));
    }
    // The decoder wants more data.
    if (s.demuxerDone) {
      s.fail("its decoder did not finish");
    }
    const int got = av_read_frame(s.format, s.packet);
    if (got == AVERROR_EOF) {
      s.demuxerDone = true;
      avcodec_send_packet(s.codec, nullptr); // drain what the decoder holds
      continue;
    }
    if (got < 0) {
      s.fail("cannot read it: " + avError(got));
    }
    if (s.packet->stream_index == s.stream) {
      const int sent = avcodec_send_packet(s.codec, s.packet);
      // A damaged packet is skipped, as the ffmpeg program does; the rest still plays.
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
        av_packet_unref(s.packet);
        s.fail("cannot decode its sound: " + avError(sent));
      }
    }
    av_packet_unref(s.packet);
  }
  return false;
}

} // namespace vq::host
