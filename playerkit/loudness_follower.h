// The decibel window for sound that is not known in advance (a capture device, a live stream):
// placed as for a whole sound (loudness.h), but around the recent loudness instead of the
// integrated one.
//
// The recent loudness is the EBU R 128 short-term loudness (the last 3 s, measured by
// libebur128), read every kFollowStepSeconds of sound. The followed level rises to it at once
// and falls towards it by at most kFallDbPerSecond, so a loud passage is not cut off while a
// pause between songs does not blow the noise floor up to full bars. A step whose own sound is
// below kQuietestLufs in power (silence, a muted input) leaves the level where it is, and so
// does the short-term loudness until its whole window is sound again (it still counts the
// silence then). Time is counted in samples, so the same sound always gives the same windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "playerkit/analysis.h"

namespace vq::host {

inline constexpr double kFollowStepSeconds = 0.1;
inline constexpr double kFallDbPerSecond = 2.0;
inline constexpr double kQuietestLufs = -70.0;
inline constexpr double kShortTermSeconds = 3.0;

class LoudnessFollower {
public:
  // For stereo sound at `sampleRate`. Throws a HostError for a rate that libebur128 refuses.
  explicit LoudnessFollower(int32_t sampleRate);
  ~LoudnessFollower();
  LoudnessFollower(const LoudnessFollower &) = delete;
  LoudnessFollower &operator=(const LoudnessFollower &) = delete;

  // The next samples of the sound, the same number in both channels.
  void add(std::span<const float> left, std::span<const float> right);

  // The followed level in LUFS; none until some sound above kQuietestLufs was heard.
  std::optional<double> levelLufs() const { return level_; }

  // The window around the followed level (loudness.h's placement), or the fixed DbScale{}
  // before there is one. Its longestBar is 255; the caller lowers it for a small picture.
  DbScale scale() const;

  // Forgets the sound so far (after a jump in the sound, such as a seek).
  void reset();

private:
  struct Meter; // libebur128's state
  void step();

  int32_t sampleRate_;
  int64_t stepSamples_;
  int64_t windowSteps_; // the steps of one short-term window
  int64_t sinceStep_ = 0;
  double stepPower_ = 0.0; // the sum of squares of this step's samples, both channels
  int64_t soundSteps_ = 0; // steps with sound since the last silent one
  std::unique_ptr<Meter> meter_;
  std::optional<double> level_;
  float interleaved_[2 * 1024] = {};
};

} // namespace vq::host
