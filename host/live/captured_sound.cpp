/*
 * Captures stereo sound through SDL and turns it into a running sample position and loudness. The
 * constructor settles on a device name, opens the device and lets it run; from then on SDL calls
 * take on its audio thread, which splits each buffer into left and right and appends them to the
 * ring. On the caller's side, update passes the ring's new samples to the loudness follower, and
 * heardPosition works out a position from the ring's end and the time of the last callback.
 * Pausing fixes only the reported position, while capture and the follower's feed go on.
 */
#include "host/live/captured_sound.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/live/quiet_stderr.h"
#include "playerkit/host_error.h"
#include "playerkit/shown_text.h"

namespace vq::host {
namespace {

constexpr Uint16 kBufferFrames = 1024;
constexpr int kChannels = 2;
constexpr double kMsPerSecond = 1000.0;
constexpr const char *kMonitorPrefix = "Monitor of ";

// SDL counts the starts of a subsystem, so each call that returns needs one SDL_QuitSubSystem; a
// call that throws leaves nothing to undo.
void startAudio() {
  // Monitors are what shows the machine's own sound; SDL leaves them out unless asked.
  SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw HostError(std::string("cannot start SDL's audio: ") + SDL_GetError());
  }
}

std::vector<std::string> namedCaptureDevices() {
  std::vector<std::string> names;
  // The count is -1 when SDL cannot list the devices; the loop then does not run and the list is
  // empty.
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    if (const char *const name = SDL_GetAudioDeviceName(i, 1); name != nullptr) {
      names.emplace_back(name);
    }
  }
  return names;
}

std::string defaultOutputName() {
  char *name = nullptr;
  SDL_AudioSpec format{};
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0 || name == nullptr) {
    return {};
  }
  std::string text = name;
  // SDL allocates this name for the caller, so it is copied and then freed here.
  SDL_free(name);
  return text;
}

} // namespace

std::vector<std::string> captureDevices() {
  startAudio();
  std::vector<std::string> names = namedCaptureDevices();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

std::string defaultCaptureDevice(const std::vector<std::string> &devices,
                                 const std::string &defaultOutput) {
  const auto found = std::find(devices.begin(), devices.end(), kMonitorPrefix + defaultOutput);
  // With no output name the search was for the bare prefix, so a match would not identify the
  // default output.
  if (!defaultOutput.empty() && found != devices.end()) {
    return *found;
  }
  for (const std::string &device : devices) {
    if (device.rfind(kMonitorPrefix, 0) == 0) {
      return device;
    }
  }
  return {};
}

// The destructor does not run when a constructor throws, so each failure after startAudio shuts
// the subsystem down itself before throwing.
CapturedSound::CapturedSound(const std::string &device)
    : ring_(kCaptureRate, static_cast<size_t>(kCaptureRingSeconds * kCaptureRate)),
      follower_(kCaptureRate), left_(kBufferFrames), right_(kBufferFrames) {
  startAudio();
  const std::vector<std::string> devices = namedCaptureDevices();
  std::string name = device;
  if (name.empty()) {
    name = defaultCaptureDevice(devices, defaultOutputName());
  } else if (std::find(devices.begin(), devices.end(), name) != devices.end()) {
    // named as it is
  } else if (const auto shown =
                 std::find_if(devices.begin(), devices.end(),
                              [&](const std::string &each) { return shownText(each) == name; });
             shown != devices.end()) {
    name = *shown; // named as --list-devices shows it, its control characters escaped
  } else {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::string known;
    for (const std::string &each : devices) {
      known += (known.empty() ? "" : ", ") + ("'" + shownText(each) + "'");
    }
    throw HostError(
        "no capture device '" + shownText(name) + "'" +
        (known.empty() ? std::string(" (SDL names none here)") : " (there are: " + known + ")"));
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kCaptureRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = kChannels;
  wanted.samples = kBufferFrames;
  wanted.callback = &CapturedSound::take;
  wanted.userdata = this;
  // No changes allowed: SDL converts the device's samples to ours.
  {
    const QuietStderr quiet;
    // An empty name, left when no monitor was found, becomes a null pointer, which asks SDL for
    // its default capture device.
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &wanted, &spec_, 0);
  }
  if (device_ == 0) {
    // The error text is copied first, since shutting the subsystem down may change it.
    const std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw HostError(
        "cannot listen to " +
        (name.empty() ? std::string("the default capture device") : "'" + shownText(name) + "'") +
        ": " + reason);
  }
  char text[300];
  std::snprintf(text, sizeof text, "listening to %s through %s, %d-sample buffer (%.1f ms)",
                name.empty() ? "the default capture device" : ("'" + shownText(name) + "'").c_str(),
                SDL_GetCurrentAudioDriver(), spec_.samples,
                kMsPerSecond * spec_.samples / kCaptureRate);
  description_ = text;
  // The device opens paused, so this stamp is set before the first callback can run and
  // heardPosition has a time to count from.
  stampTime_ = SDL_GetPerformanceCounter();
  SDL_PauseAudioDevice(device_, 0);
}

CapturedSound::~CapturedSound() {
  // Closing the device ends the callbacks, so it must come before the ring and the vectors they
  // write to are destroyed.
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL CapturedSound::take(void *self, Uint8 *stream, int bytes) {
  auto *const sound = static_cast<CapturedSound *>(self);
  // A frame is two 4-byte floats, so 8192 bytes make 1024 frames.
  const auto frames = static_cast<size_t>(bytes) / (kChannels * sizeof(float));
  const auto *const samples = reinterpret_cast<const float *>(stream);
  sound->left_.resize(frames);
  sound->right_.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    sound->left_[i] = samples[kChannels * i];
    sound->right_[i] = samples[kChannels * i + 1];
  }
  sound->ring_.append(sound->left_, sound->right_);
  sound->stampTime_ = SDL_GetPerformanceCounter();
}

int64_t CapturedSound::heardPosition() const {
  if (held_.has_value()) {
    return *held_;
  }
  // The newest sample runs on from the last callback at the rate, for at most one buffer; the
  // analysis reads kLiveLookahead beyond the position, which must be in by then.
  const double elapsed = static_cast<double>(SDL_GetPerformanceCounter() - stampTime_) /
                         static_cast<double>(SDL_GetPerformanceFrequency());
  const auto advance =
      std::min(static_cast<int64_t>(elapsed * kCaptureRate), static_cast<int64_t>(spec_.samples));
  // With the ring's end at 10240, a 1024-sample buffer and 512 samples elapsed, this gives 9728
  // less the lookahead. At the full advance of 1024 it reaches the end less the lookahead, so the
  // analysis still finds its samples in the ring.
  return ring_.end() - spec_.samples + advance - kLiveLookahead;
}

std::string CapturedSound::update() {
  // The end is read once, so samples that arrive during the copy wait for the next call.
  const int64_t end = ring_.end();
  // After a long gap between calls, samples from before the ring's start are skipped: with fed_ at
  // 1000, a start of 5000 and an end of 6000, only the last 1000 reach the follower.
  fed_ = std::max(fed_, ring_.start());
  if (end > fed_) {
    feedLeft_.resize(static_cast<size_t>(end - fed_));
    feedRight_.resize(feedLeft_.size());
    ring_.copy(fed_, feedLeft_, feedRight_);
    follower_.add(feedLeft_, feedRight_);
    fed_ = end;
  }
  return {};
}

} // namespace vq::host
