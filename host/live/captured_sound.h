// A live input that listens to a capture device through SDL's audio capture: a microphone, or
// a sound server's monitor source, which holds what the machine plays. The decibel window
// follows the recent loudness (loudness_follower.h), since the sound is not known in advance.
//
// Device names are SDL's, which for PulseAudio are the sources' descriptions; monitors are
// listed too ("Monitor of Built-in Audio"). Without a name the monitor of the default output
// is taken where the server has one, else SDL's default capture device.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/live_spectrum.h"
#include "host/live/live_input.h"
#include "playerkit/loudness_follower.h"

namespace vq::host {

inline constexpr int32_t kCaptureRate = 44100;
inline constexpr double kCaptureRingSeconds = 4.0;

// The capture devices that SDL names, monitors included. Throws a HostError when SDL's audio
// does not start.
std::vector<std::string> captureDevices();

// Which of `devices` is the monitor of the output named `defaultOutput` ("Monitor of NAME"),
// else the first monitor; empty when there is none (SDL's default device then).
std::string defaultCaptureDevice(const std::vector<std::string> &devices,
                                 const std::string &defaultOutput);

class CapturedSound final : public LiveInput {
public:
  // Opens `device` (empty: as above), listening at once. Throws a HostError naming the device
  // and SDL's reason.
  explicit CapturedSound(const std::string &device);
  ~CapturedSound() override;
  CapturedSound(const CapturedSound &) = delete;
  CapturedSound &operator=(const CapturedSound &) = delete;

  void start() override {}
  const SampleRing &ring() const override { return ring_; }
  std::string description() const override { return description_; }
  std::optional<double> loudness() const override { return follower_.levelLufs(); }
  const char *loudnessKind() const override {
    return "the loudness of the last seconds (EBU R 128 short-term: up at once, down slowly)";
  }
  int64_t heardPosition() const override;
  std::optional<int64_t> length() const override { return std::nullopt; }
  bool leadsPicture() const override { return false; }
  void play() override { held_.reset(); }
  void pause() override { held_ = heardPosition(); }
  bool paused() const override { return held_.has_value(); }
  bool ended() const override { return false; }
  bool seekable() const override { return false; }
  void seek(int64_t) override {}
  std::string update() override;

private:
  static void SDLCALL take(void *self, Uint8 *stream, int bytes);

  SampleRing ring_;
  LoudnessFollower follower_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  std::string description_;
  std::vector<float> left_; // the callback's, deinterleaved
  std::vector<float> right_;
  std::vector<float> feedLeft_; // the follower's
  std::vector<float> feedRight_;
  int64_t fed_ = 0;                    // the follower has had the samples before this
  std::atomic<uint64_t> stampTime_{0}; // SDL_GetPerformanceCounter() of the last callback
  std::optional<int64_t> held_;
};

} // namespace vq::host
