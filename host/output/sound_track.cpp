/*
 * Pulls stereo float blocks from a sample source, converts them with libswresample, gathers them
 * in a FIFO and cuts that into frames of the size the encoder wants. The FIFO bridges the two
 * lengths, as converted blocks and encoder frames need not match. encodeUntil moves the sound
 * forward and can be called again with later times; finish comes last and empties the source, the
 * resampler, the FIFO and the encoder in that order.
 */
#include "host/output/sound_track.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "host/output/media_muxer.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

// Samples per frame for an encoder that takes any number (PCM).
constexpr int kAnyFrameSize = 1024;

[[noreturn]] void fail(const std::string &name, const std::string &what, int error) {
  throw HostError("cannot write '" + name + "': " + what + " (" + avErrorText(error) + ")");
}

// A NaN or infinity could spread through the resampler's filter and the encoder into neighbouring
// samples, so it has to go before conversion.
void silenceNonFinite(std::vector<float> &samples) {
  for (float &sample : samples) {
    if (!std::isfinite(sample)) {
      sample = 0.0f;
    }
  }
}

} // namespace

SoundTrack::SoundTrack(std::unique_ptr<SampleSource> source, VideoFormat format,
                       const EncoderOptions &options, bool globalHeader, const std::string &name)
    : source_(std::move(source)), name_(name) {
  encoder_ = openAudioEncoder(format, source_->sampleRate(), options, globalHeader, name);
  const AVCodecContext &codec = encoder_->context();
  frameSize_ = codec.frame_size > 0 ? codec.frame_size : kAnyFrameSize;
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  AVChannelLayout out{};
  av_channel_layout_copy(&out, &codec.ch_layout);
  // FLTP is planar float, which lets readBlock hand over left_ and right_ as two planes without
  // interleaving them.
  int made = swr_alloc_set_opts2(&resampler_, &out, codec.sample_fmt, codec.sample_rate, &stereo,
                                 AV_SAMPLE_FMT_FLTP, source_->sampleRate(), 0, nullptr);
  if (made >= 0) {
    made = swr_init(resampler_);
  }
  if (made < 0) {
    // The destructor does not run when a constructor throws, so the resampler is freed by hand,
    // and before fail, which does not return.
    swr_free(&resampler_);
    fail(name_, "libswresample cannot convert the sound for " + std::string(codec.codec->name),
         made);
  }
  // frameSize_ is just the starting capacity: av_audio_fifo_write enlarges the FIFO when more
  // comes in.
  fifo_ = av_audio_fifo_alloc(codec.sample_fmt, codec.ch_layout.nb_channels, frameSize_);
  frame_ = av_frame_alloc();
  if (fifo_ == nullptr || frame_ == nullptr) {
    av_audio_fifo_free(fifo_);
    av_frame_free(&frame_);
    swr_free(&resampler_);
    throw HostError("out of memory for the sound");
  }
}

SoundTrack::~SoundTrack() {
  av_frame_free(&frame_);
  av_audio_fifo_free(fifo_);
  swr_free(&resampler_);
}

// The call that returns false still does work: its null input makes swr_convert flush the delayed
// samples into the FIFO.
bool SoundTrack::readBlock() {
  const bool got = !ended_ && source_->read(left_, right_);
  if (!got) {
    ended_ = true;
  }
  silenceNonFinite(left_);
  silenceNonFinite(right_);
  const auto count = static_cast<int>(left_.size());
  // At the end, nothing in: what the resampler still holds comes out.
  const int room = swr_get_out_samples(resampler_, count);
  if (room < 0) {
    fail(name_, "libswresample failed", room);
  }
  if (room > 0) {
    // room is an upper bound; swr_convert returns how many samples really came out, and that many
    // go to the FIFO.
    uint8_t *planes[AV_NUM_DATA_POINTERS] = {};
    const int allocated =
        av_samples_alloc(planes, nullptr, encoder_->context().ch_layout.nb_channels, room,
                         encoder_->context().sample_fmt, 0);
    if (allocated < 0) {
      throw HostError("out of memory for the sound");
    }
    const uint8_t *in[2] = {reinterpret_cast<const uint8_t *>(left_.data()),
                            reinterpret_cast<const uint8_t *>(right_.data())};
    const int converted = swr_convert(resampler_, planes, room, got ? in : nullptr, count);
    if (converted > 0) {
      av_audio_fifo_write(fifo_, reinterpret_cast<void **>(planes), converted);
    }
    // All planes share one allocation, so freeing the first frees them all; it precedes the error
    // check because fail throws.
    av_freep(&planes[0]);
    if (converted < 0) {
      fail(name_, "libswresample failed", converted);
    }
  }
  samplesRead_ += count;
  return got;
}

void SoundTrack::encodeFifo(bool last, const PacketTaker &take) {
  const AVCodecContext &codec = encoder_->context();
  // With a frame size of 1024 and 2500 samples queued, two frames go out and 452 samples stay for
  // a later call; with last set they leave as a short third frame.
  while (av_audio_fifo_size(fifo_) >= frameSize_ || (last && av_audio_fifo_size(fifo_) > 0)) {
    const int count = std::min(frameSize_, av_audio_fifo_size(fifo_));
    av_frame_unref(frame_);
    frame_->nb_samples = count;
    frame_->format = codec.sample_fmt;
    frame_->sample_rate = codec.sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &codec.ch_layout) < 0 ||
        av_frame_get_buffer(frame_, 0) < 0) {
      throw HostError("out of memory for the sound");
    }
    av_audio_fifo_read(fifo_, reinterpret_cast<void **>(frame_->data), count);
    // The timestamp is the number of samples sent before this frame: 0, 1024, 2048 for frames of
    // 1024.
    frame_->pts = samplesSent_;
    samplesSent_ += count;
    encoder_->encode(frame_, take);
  }
}

void SoundTrack::encodeUntil(double seconds, const PacketTaker &take) {
  // At 48000 Hz, 0.5 seconds means reading until samplesRead_ reaches 24000. Blocks are read
  // whole, so it may pass the mark, and a call with an earlier time does nothing.
  while (!ended_ && static_cast<double>(samplesRead_) < seconds * source_->sampleRate()) {
    readBlock();
    encodeFifo(false, take);
  }
}

void SoundTrack::finish(const PacketTaker &take) {
  while (!ended_) {
    readBlock();
    encodeFifo(false, take);
  }
  encodeFifo(true, take);
  encoder_->encode(nullptr, take);
}

} // namespace vq::host
