// Sound out for the live window: plays a sound stream (sound_stream.h) through SDL's audio
// output and tells which sample is being heard. The device is always opened at the stream's
// rate (kStreamRate), whatever the file's, so its buffer is always a few hundredths of a
// second and closing it never waits long.
//
// SDL pulls the samples through a callback, one device buffer of B sample frames at a time.
// The model of the queue: when the callback runs, the device starts playing the buffer it was
// handed the time before, so the sample heard at that moment is the one B frames before the
// first of the new buffer; from then on the heard position runs at the sample rate, for at most
// one buffer, until the next callback. A picture of the heard position is therefore corrected
// for a queue of one to two buffers (the latency printed at the start).
//
// Without a sound device (no hardware, no sound server) the player opens SDL's dummy driver
// instead, which plays nothing but takes the samples at the sample rate, so the clock and the
// picture run as with sound. Either way it says which it uses.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "host/live/sound_stream.h"

namespace vq::host {

class AudioPlayer {
public:
  // Opens the audio output (see above), paused at sample 0. `stream` must outlive this.
  // Throws a HostError if not even the dummy driver opens.
  explicit AudioPlayer(SoundStream &stream);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer &) = delete;
  AudioPlayer &operator=(const AudioPlayer &) = delete;

  // "pulseaudio, 1024-sample buffer (23.2 to 46.4 ms queue)", or the dummy driver and why.
  const std::string &description() const { return description_; }
  bool silent() const { return silent_; }
  // One device buffer, in seconds: the queue is one to two of them.
  double bufferSeconds() const;

  void play();
  void pause();
  bool paused() const { return paused_; }
  // Moves to `sample` (held to the sound), playing or paused as before.
  void seek(int64_t sample);

  // The sample frame being heard now (see above); past the end of the sound, its length.
  int64_t heardPosition() const;
  bool ended() const;

private:
  static void SDLCALL fill(void *self, Uint8 *stream, int bytes);
  void fillBuffer(float *out, int frames);
  // The heard position from the last callback's stamp; the device is locked.
  int64_t estimateLocked(uint64_t now) const;
  bool open();

  // The sound's length as known now; the largest number while it is not.
  int64_t lengthNow() const;

  SoundStream &stream_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  std::string description_;
  bool silent_ = false;
  bool paused_ = true;
  // Shared with the callback, under SDL_LockAudioDevice.
  int64_t next_ = 0;       // the next sample frame to hand the device
  int64_t stamp_ = 0;      // the sample frame heard at stampTime_
  uint64_t stampTime_ = 0; // SDL_GetPerformanceCounter() of the last callback or seek
  int64_t floor_ = 0;      // the heard position never goes below this (the last seek)
};

} // namespace vq::host
