/*
 * Follows the loudness of a running sound and offers a decibel window around it. add() feeds the
 * meter and sums the power in pieces that end exactly on step boundaries, and each full step calls
 * step(), which moves or holds the level. scale() only reads that level.
 */
#include "playerkit/loudness_follower.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "playerkit/host_error.h"
#include "playerkit/loudness.h"

namespace vq::host {

struct LoudnessFollower::Meter {
  // A negative rate must not reach the library, since the cast to unsigned long would make it a
  // huge positive one.
  explicit Meter(int32_t sampleRate)
      : state(sampleRate > 0
                  ? ebur128_init(2, static_cast<unsigned long>(sampleRate), EBUR128_MODE_S)
                  : nullptr) {
    if (state == nullptr) {
      throw HostError("cannot measure the loudness of sound at " + std::to_string(sampleRate) +
                      " Hz");
    }
  }
  ~Meter() { ebur128_destroy(&state); }
  Meter(const Meter &) = delete;
  Meter &operator=(const Meter &) = delete;

  ebur128_state *state;
};

// At 44100 Hz a step is 4410 samples and the window 30 steps. The lower bound of one sample keeps
// add() advancing at very low rates, where the rounding gives 0.
LoudnessFollower::LoudnessFollower(int32_t sampleRate)
    : sampleRate_(sampleRate),
      stepSamples_(std::max<int64_t>(1, std::llround(kFollowStepSeconds * sampleRate))),
      windowSteps_(std::llround(kShortTermSeconds / kFollowStepSeconds)),
      meter_(std::make_unique<Meter>(sampleRate)) {}

LoudnessFollower::~LoudnessFollower() = default;

// Samples beyond the shorter channel are ignored.
void LoudnessFollower::add(std::span<const float> left, std::span<const float> right) {
  const size_t count = std::min(left.size(), right.size());
  const size_t chunk = std::size(interleaved_) / 2;
  size_t at = 0;
  while (at < count) {
    // Up to the next reading of the level, in pieces that fit the interleaving buffer.
    const size_t take =
        std::min({count - at, chunk, static_cast<size_t>(stepSamples_ - sinceStep_)});
    for (size_t i = 0; i < take; ++i) {
      interleaved_[2 * i] = left[at + i];
      interleaved_[2 * i + 1] = right[at + i];
      const auto l = static_cast<double>(left[at + i]);
      const auto r = static_cast<double>(right[at + i]);
      stepPower_ += l * l + r * r;
    }
    ebur128_add_frames_float(meter_->state, interleaved_, take);
    at += take;
    sinceStep_ += static_cast<int64_t>(take);
    if (sinceStep_ == stepSamples_) {
      sinceStep_ = 0;
      step();
    }
  }
}

void LoudnessFollower::step() {
  const double power = stepPower_ / static_cast<double>(stepSamples_);
  stepPower_ = 0.0;
  // The first test also catches NaN and keeps zero away from log10; -70 corresponds to a mean
  // power of 0.0000001.
  if (!(power > 0.0) || 10.0 * std::log10(power) < kQuietestLufs) {
    soundSteps_ = 0;
    return; // silence holds the level
  }
  soundSteps_ = std::min(soundSteps_ + 1, windowSteps_);
  double recent = 0.0;
  if (ebur128_loudness_shortterm(meter_->state, &recent) != EBUR128_SUCCESS ||
      !std::isfinite(recent) || recent < kQuietestLufs) {
    return; // silence holds the level
  }
  // A rise needs no full window of sound: silence in the window can only make the reading too low.
  if (!level_.has_value() || recent >= *level_) {
    level_ = recent;
    return;
  }
  if (soundSteps_ < windowSteps_) {
    return; // the short-term window still holds silence: it reads too low to fall to
  }
  // A step of 0.1 s allows a fall of 0.2 dB, so a level of -20 with a recent reading of -30 goes
  // to -20.2.
  const double fall = kFallDbPerSecond * static_cast<double>(stepSamples_) / sampleRate_;
  level_ = std::max(recent, *level_ - fall);
}

DbScale LoudnessFollower::scale() const {
  return level_.has_value() ? scaleAround(*level_) : DbScale{};
}

void LoudnessFollower::reset() {
  // The old meter's window still holds sound from before the jump, so it is replaced, not kept.
  meter_ = std::make_unique<Meter>(sampleRate_);
  sinceStep_ = 0;
  stepPower_ = 0.0;
  soundSteps_ = 0;
  level_.reset();
}

} // namespace vq::host
