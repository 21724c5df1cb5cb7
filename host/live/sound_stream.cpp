/*
 * Moves sound from the opener's source through a resampler into a ring, on a thread that sleeps
 * until there is room, a seek or a stop. The constructor opens the source and reads the first
 * samples before that thread starts; from then on only the thread touches the source. Callers
 * leave their requests under mutex_ and notify wake_; the thread takes them, reads without holding
 * the lock and then notifies filled_.
 */
#include "host/live/sound_stream.h"

#include <chrono>
#include <cmath>

#include "playerkit/host_error.h"
#include "playerkit/resampled_source.h"

namespace vq::host {
namespace {

constexpr int64_t kRingSamples =
    static_cast<int64_t>((kAheadSeconds + kBehindSeconds) * kStreamRate);
// 1.5 s is 66150 of the ring's 176400 samples, which leaves 110250 for the sound already taken.
constexpr int64_t kAheadSamples = static_cast<int64_t>(kAheadSeconds * kStreamRate);
// A seek waits until this much sound is in, or the end, for at most kSeekWait.
constexpr int64_t kSeekPrimeSamples = kStreamRate / 10;
constexpr std::chrono::milliseconds kSeekWait{500};

} // namespace

SoundStream::SoundStream(SoundOpener opener, int64_t declaredSamples, int32_t declaredRate,
                         const std::string &emptyMessage)
    : opener_(std::move(opener)), ring_(kStreamRate, static_cast<size_t>(kRingSamples)) {
  if (declaredSamples > 0 && declaredRate > 0) {
    // 480000 samples declared at 48000 become 441000 here.
    declared_ = std::llround(static_cast<double>(declaredSamples) * kStreamRate / declaredRate);
  }
  openAt(0);
  while (ring_.end() == 0 && readBlock()) {
  }
  if (ring_.end() == 0) {
    throw HostError(emptyMessage);
  }
  thread_ = std::thread([this] { run(); });
}

SoundStream::~SoundStream() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<int64_t> SoundStream::length() const {
  if (const std::optional<int64_t> end = ring_.finalEnd(); end.has_value()) {
    return end;
  }
  return declared_;
}

void SoundStream::openAt(int64_t sample) {
  // The old resampler goes first, because it reads from a source that the opener may replace.
  resampled_.reset();
  SampleSource &source = opener_(static_cast<double>(sample) / kStreamRate);
  resampled_ = std::make_unique<ResampledSource>(source, kStreamRate);
  ring_.restart(sample);
}

bool SoundStream::readBlock() {
  if (!resampled_->read(left_, right_)) {
    ring_.markEnd();
    return false;
  }
  ring_.append(left_, right_);
  return true;
}

void SoundStream::run() {
  bool ended = false;
  for (;;) {
    std::optional<int64_t> seek;
    int64_t asked = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        // After the end only a seek or a stop wakes the thread; without the test of ended it would
        // spin there.
        return stop_ || seekTo_.has_value() || (!ended && ring_.end() < consumed_ + kAheadSamples);
      });
      if (stop_) {
        return;
      }
      // Seeks that arrive while a block is being read collapse into the latest, and asked covers
      // all of them.
      seek.swap(seekTo_);
      asked = seeksAsked_;
    }
    try {
      if (seek.has_value()) {
        openAt(*seek);
        ended = false;
      }
      ended = !readBlock();
      if (seek.has_value()) {
        const std::lock_guard lock(mutex_);
        seeksOpened_ = asked;
      }
    } catch (const HostError &error) {
      // The sound ends where it could not be read on; the window says why.
      ring_.markEnd();
      // A failed seek also counts as opened below, so its caller is not held for the whole of
      // kSeekWait.
      ended = true;
      const std::lock_guard lock(mutex_);
      error_ = error.what();
      seeksOpened_ = asked;
    }
    filled_.notify_all();
  }
}

void SoundStream::seek(int64_t sample) {
  std::unique_lock lock(mutex_);
  seekTo_ = sample;
  consumed_ = sample;
  const int64_t ask = ++seeksAsked_;
  wake_.notify_all();
  filled_.wait_for(lock, kSeekWait, [&] {
    // The counter keeps samples from before the seek from ending the wait. A seek to 88200 then
    // needs the ring to reach 92610, or its end.
    return seeksOpened_ >= ask &&
           (ring_.end() >= sample + kSeekPrimeSamples || ring_.finalEnd().has_value());
  });
}

void SoundStream::consumedTo(int64_t sample) {
  {
    const std::lock_guard lock(mutex_);
    consumed_ = sample;
  }
  wake_.notify_all();
}

std::string SoundStream::takeError() {
  const std::lock_guard lock(mutex_);
  std::string error;
  error.swap(error_);
  return error;
}

} // namespace vq::host
