#include "host/live/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace vq::host {
namespace {

// A frame shown a little before its slot's start (a timer that wakes early) still counts for
// that slot: slots are read a quarter period early.
constexpr double kSlotTolerance = 0.25;

} // namespace

FramePacer::FramePacer(double period, Pacing pacing) : period_(period), pacing_(pacing) {}

int64_t FramePacer::slotOf(double now) const {
  return static_cast<int64_t>(std::floor((now - origin_) / period_ + kSlotTolerance));
}

void FramePacer::startFrame(double now) {
  if (!started_) {
    started_ = true;
    origin_ = now;
  }
  frameSlot_ = slotOf(now);
}

bool FramePacer::shouldShow(double now) {
  const bool late = slotOf(now) > frameSlot_ + 1;
  if (late && !droppedLast_) {
    droppedLast_ = true;
    ++dropped_;
    return false;
  }
  droppedLast_ = false;
  return true;
}

double FramePacer::shown(double now) {
  if (pacing_ == Pacing::Vsync && shown_ == 0) {
    // The display's refreshes set the slots: the first present ends on one.
    origin_ = now;
  }
  const int64_t slot = slotOf(now);
  if (lastShownSlot_ >= 0) {
    skipped_ += std::max<int64_t>(0, slot - lastShownSlot_ - 1);
  }
  // Two presents in one slot (vsync that does not wait): the second takes the next slot.
  lastShownSlot_ = std::max(slot, lastShownSlot_ + 1);
  ++shown_;

  if (pacing_ == Pacing::Vsync) {
    if (shown_ == 1) {
      probeStart_ = now;
    }
    const bool tooFast =
        static_cast<double>(kVsyncProbeFrames - 1) * period_ / 2.0 > now - probeStart_;
    if (shown_ == kVsyncProbeFrames && tooFast) {
      pacing_ = Pacing::Fixed;
    } else {
      return 0.0;
    }
  }
  const double nextStart = origin_ + static_cast<double>(lastShownSlot_ + 1) * period_;
  return std::max(0.0, nextStart - now);
}

} // namespace vq::host
