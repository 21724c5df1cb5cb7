#include "host/live/audio_player.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>

#include "host/live/quiet_stderr.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr Uint16 kBufferFrames = 1024;
constexpr int kChannels = 2;
constexpr double kMsPerSecond = 1000.0;

// Locks the audio callback out for one scope.
class DeviceLock {
public:
  explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
  ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
  DeviceLock(const DeviceLock &) = delete;
  DeviceLock &operator=(const DeviceLock &) = delete;

private:
  SDL_AudioDeviceID device_;
};

} // namespace

AudioPlayer::AudioPlayer(SoundStream &stream) : stream_(stream) {
  const QuietStderr quiet;
  std::string reason;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    if (open()) {
      const std::string driver = SDL_GetCurrentAudioDriver();
      char text[160];
      // The two drivers that play nothing (asked for by SDL_AUDIODRIVER) take the samples at
      // their rate all the same.
      silent_ = driver == "dummy" || driver == "disk";
      std::snprintf(text, sizeof text, "%s%s, %d-sample buffer (%.1f to %.1f ms queue)",
                    driver.c_str(), silent_ ? " (no sound: SDL's silent driver keeps time)" : "",
                    spec_.samples, kMsPerSecond * bufferSeconds(),
                    2.0 * kMsPerSecond * bufferSeconds());
      description_ = text;
      return;
    }
    reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    reason = SDL_GetError();
  }
  // No sound device: SDL's dummy driver, which takes the samples at their rate and plays none.
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !open()) {
    throw HostError(std::string("cannot open any audio output, not even SDL's dummy driver: ") +
                    SDL_GetError());
  }
  silent_ = true;
  description_ = "no sound: SDL's dummy driver keeps time, silently" +
                 (reason.empty() ? std::string() : " (sound device: " + reason + ")");
}

AudioPlayer::~AudioPlayer() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioPlayer::open() {
  SDL_AudioSpec wanted{};
  wanted.freq = stream_.sampleRate();
  wanted.format = AUDIO_F32SYS;
  wanted.channels = kChannels;
  wanted.samples = kBufferFrames;
  wanted.callback = &AudioPlayer::fill;
  wanted.userdata = this;
  // No changes allowed: SDL converts our format, rate and channels to the device's where they
  // differ, so the callback's buffers are in our samples.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &spec_, 0);
  if (device_ == 0) {
    return false;
  }
  stampTime_ = SDL_GetPerformanceCounter();
  return true;
}

double AudioPlayer::bufferSeconds() const {
  return spec_.freq > 0 ? static_cast<double>(spec_.samples) / spec_.freq : 0.0;
}

void SDLCALL AudioPlayer::fill(void *self, Uint8 *stream, int bytes) {
  auto *const player = static_cast<AudioPlayer *>(self);
  player->fillBuffer(reinterpret_cast<float *>(stream),
                     bytes / static_cast<int>(kChannels * sizeof(float)));
}

void AudioPlayer::fillBuffer(float *out, int frames) {
  // Called by SDL with the device locked.
  stream_.ring().copyInterleaved(next_, std::span(out, static_cast<size_t>(kChannels * frames)));
  stream_.consumedTo(next_ + frames);
  // Now the device starts on the buffer handed over last time.
  stamp_ = std::max(floor_, next_ - frames);
  stampTime_ = SDL_GetPerformanceCounter();
  next_ += frames;
}

int64_t AudioPlayer::estimateLocked(uint64_t now) const {
  if (paused_) {
    return stamp_;
  }
  const double elapsed =
      static_cast<double>(now - stampTime_) / static_cast<double>(SDL_GetPerformanceFrequency());
  // At most one buffer past the stamp: the device cannot be further on without a callback.
  const auto advance = std::min(static_cast<int64_t>(elapsed * stream_.sampleRate()),
                                static_cast<int64_t>(spec_.samples));
  return std::min(std::max(floor_, stamp_ + advance), std::max(next_, floor_));
}

int64_t AudioPlayer::heardPosition() const {
  const uint64_t now = SDL_GetPerformanceCounter();
  DeviceLock lock(device_);
  return std::min(estimateLocked(now), lengthNow());
}

int64_t AudioPlayer::lengthNow() const {
  return stream_.ring().finalEnd().value_or(std::numeric_limits<int64_t>::max());
}

bool AudioPlayer::ended() const { return heardPosition() >= lengthNow(); }

void AudioPlayer::play() {
  if (!paused_) {
    return;
  }
  {
    DeviceLock lock(device_);
    // Resume from what was heard, not from what was queued.
    next_ = stamp_;
    floor_ = stamp_;
    stampTime_ = SDL_GetPerformanceCounter();
    paused_ = false;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void AudioPlayer::pause() {
  if (paused_) {
    return;
  }
  SDL_PauseAudioDevice(device_, 1);
  const uint64_t now = SDL_GetPerformanceCounter();
  DeviceLock lock(device_);
  stamp_ = estimateLocked(now);
  paused_ = true;
}

void AudioPlayer::seek(int64_t sample) {
  const int64_t target = std::clamp<int64_t>(
      sample, 0, stream_.length().value_or(std::numeric_limits<int64_t>::max()));
  stream_.seek(target);
  DeviceLock lock(device_);
  next_ = target;
  floor_ = target;
  stamp_ = target;
  stampTime_ = SDL_GetPerformanceCounter();
}

} // namespace vq::host
