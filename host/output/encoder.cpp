#include "host/output/encoder.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "host/common/threads.h"
#include "host/output/frame_conversion.h"
#include "host/output/media_muxer.h"
#include "playerkit/av_messages.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

struct DictionaryFree {
  void operator()(AVDictionary *dictionary) const noexcept { av_dict_free(&dictionary); }
};

const AVCodec *findEncoder(const char *name) {
  const AVCodec *codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    throw HostError(std::string("this libavcodec has no ") + name + " encoder");
  }
  return codec;
}

// The caller owns the context until an Encoder takes it. Giving the codec here loads its defaults
// and sets context->codec, which open uses.
AVCodecContext *allocate(const AVCodec *codec) {
  AVCodecContext *context = avcodec_alloc_context3(codec);
  if (context == nullptr) {
    throw HostError(std::string("out of memory for the ") + codec->name + " encoder");
  }
  return context;
}

// The memory a failing call of the encoder is checked against: a picture of its frame size,
// at least a megabyte.
size_t probeBytes(const AVCodecContext &context) {
  constexpr size_t kMinProbe = size_t{1} << 20;
  const size_t picture = static_cast<size_t>(std::max(context.width, 0)) *
                         static_cast<size_t>(std::max(context.height, 0)) * 4;
  return std::max(picture, kMinProbe);
}

// Why the encoder `codec` failed with `error`, after `otherwise` ("failed") when it was not
// for want of memory or a thread. libx264 says only "Generic error in an external library" and
// libvpx "Invalid data found when processing input" when an allocation or a thread of theirs
// failed: what they logged is read, and the process is asked what it cannot have.
std::string failureText(const std::string &codec, int error, size_t bytes,
                        const std::string &otherwise, bool opening) {
  const std::string said = avFailureText(error);
  std::string missing = missingResource(bytes);
  if (missing.empty() && (error == AVERROR(ENOMEM) || said.find("emory") != std::string::npos ||
                          said.find("alloc") != std::string::npos)) {
    missing = "memory";
  }
  if (missing.empty() && opening && error == AVERROR(EAGAIN)) {
    missing = "a thread"; // what an encoder's open gets when its threads cannot be started
  }
  if (missing.empty()) {
    return "the " + codec + " encoder " + otherwise + " (" + said + ")";
  }
  return "the " + codec + " encoder could not have " +
         (missing == "memory" ? "the memory" : missing) + " it needs (it said: " + said + "); " +
         lessResourceAdvice();
}

// Opens `context` with the encoder's own `options`; every option must be one it knows.
void open(AVCodecContext *&context, const AVCodec *codec, AVDictionary *options,
          const std::string &name) {
  const int opened = avcodec_open2(context, codec, &options);
  std::string unknown;
  if (const AVDictionaryEntry *left = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    unknown = left->key;
  }
  av_dict_free(&options);
  if (opened < 0 || !unknown.empty()) {
    // A failed open may leave the context without its codec: the name comes from `codec`.
    const std::string reason =
        opened < 0
            ? failureText(codec->name, opened, probeBytes(*context), "refused its settings", true)
            : "the " + std::string(codec->name) + " encoder does not know the option " + unknown;
    avcodec_free_context(&context);
    throw HostError("cannot write '" + name + "': " + reason);
  }
}

void setFlag(AVDictionary **options, const char *key, const std::string &value) {
  av_dict_set(options, key, value.c_str(), 0);
}

} // namespace

Encoder::Encoder(AVCodecContext *context, std::string name)
    : context_(context), packet_(av_packet_alloc()), name_(std::move(name)),
      codec_(context->codec->name) {
  if (packet_ == nullptr) {
    avcodec_free_context(&context_);
    throw HostError("out of memory for an encoded packet");
  }
}

Encoder::~Encoder() {
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

void Encoder::encode(const AVFrame *frame, const PacketTaker &take) {
  const auto failed = [&](int error) {
    throw HostError("cannot write '" + name_ +
                    "': " + failureText(codec_, error, probeBytes(*context_), "failed", false));
  };
  const int sent = avcodec_send_frame(context_, frame);
  if (sent < 0 && sent != AVERROR_EOF) {
    failed(sent);
  }
  for (;;) {
    const int got = avcodec_receive_packet(context_, packet_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
      return;
    }
    if (got < 0) {
      failed(got);
    }
    take(*packet_);
    av_packet_unref(packet_);
  }
}

std::unique_ptr<Encoder> openVideoEncoder(const VideoStream &stream, int threads, bool globalHeader,
                                          const std::string &name) {
  const FormatChoice choice = formatChoice(stream.format);
  const AVCodec *codec = findEncoder(choice.video);
  AVCodecContext *context = allocate(codec);
  context->width = stream.width;
  context->height = stream.height;
  context->pix_fmt = videoPixelFormat(stream.format, stream.alpha);
  context->time_base = AVRational{stream.fps.denominator, stream.fps.numerator};
  context->framerate = AVRational{stream.fps.numerator, stream.fps.denominator};
  context->thread_count = threads;
  if (globalHeader) {
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (stream.format != VideoFormat::Nut) {
    describeColours(*context);
  }
  AVDictionary *options = nullptr;
  const EncoderOptions &encoder = stream.encoder;
  switch (stream.format) {
  case VideoFormat::Mp4:
  case VideoFormat::Mkv:
    setFlag(&options, "preset", encoder.h264Preset);
    setFlag(&options, "crf", std::to_string(encoder.h264Crf));
    break;
  case VideoFormat::Webm:
    context->bit_rate = 0; // constant quality
    setFlag(&options, "crf", std::to_string(encoder.vp9Crf));
    setFlag(&options, "cpu-used", std::to_string(encoder.vp9Speed));
    setFlag(&options, "row-mt", "1");
    if (encoder.vp9Deadline == Vp9Deadline::Realtime) {
      setFlag(&options, "deadline", "realtime");
      // Realtime looks at no frame ahead, yet libvpx keeps room for its default look-ahead
      // unless told: the same stream in less memory.
      setFlag(&options, "lag-in-frames", "0");
    } else {
      setFlag(&options, "deadline", "good");
    }
    break;
  case VideoFormat::Mov:
    setFlag(&options, "profile", "4444");
    break;
  case VideoFormat::Nut:
    break;
  }
  open(context, codec, options, name);
  return std::make_unique<Encoder>(context, name);
}

namespace {

// The rate the encoder takes: `wanted` if it takes that (or any rate), else the next higher
// one it takes, else its highest.
int32_t encoderRate(const AVCodec *codec, int32_t wanted) {
  const int *rates = codec->supported_samplerates;
  if (rates == nullptr) {
    return wanted;
  }
  // 0 means none found yet. For 44100 and a list of 48000, 24000, 16000, 12000 and 8000, above
  // ends at 48000 and below at 24000, so 48000 is returned; for 96000 only below is set, again
  // 48000. The list may be in any order and ends with 0.
  int32_t above = 0;
  int32_t below = 0;
  for (; *rates != 0; ++rates) {
    const int32_t rate = *rates;
    if (rate == wanted) {
      return rate;
    }
    if (rate > wanted && (above == 0 || rate < above)) {
      above = rate;
    }
    if (rate < wanted && rate > below) {
      below = rate;
    }
  }
  return above != 0 ? above : below;
}

} // namespace

std::unique_ptr<Encoder> openAudioEncoder(VideoFormat format, int32_t sampleRate,
                                          const EncoderOptions &options, bool globalHeader,
                                          const std::string &name) {
  const AVCodec *codec = findEncoder(formatChoice(format).audio);
  AVCodecContext *context = allocate(codec);
  context->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLT;
  context->sample_rate = encoderRate(codec, sampleRate);
  context->time_base = AVRational{1, context->sample_rate};
  av_channel_layout_default(&context->ch_layout, 2);
  if (format == VideoFormat::Webm) {
    context->bit_rate = options.opusBitrate;
  } else if (format != VideoFormat::Nut) {
    context->bit_rate = options.aacBitrate;
  }
  if (globalHeader) {
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  open(context, codec, nullptr, name);
  return std::make_unique<Encoder>(context, name);
}

} // namespace vq::host
