// Frame pacing for the live window: when to show the next frame, which frames to drop, and the
// count of display slots that went by without a new frame.
//
// Time is a number of seconds on any steady clock, passed in, so the rules can be checked
// without a display. The display's time is cut into slots of one frame period from the first
// frame on. Each frame is drawn for the slot in which it starts:
//   - a frame whose drawing ends more than one whole slot after its own (its sound is then a
//     period old or more) is dropped rather than shown late, so the picture never falls behind
//     the sound; the next frame is drawn at once from the sound of that moment. Never two
//     frames in a row are dropped, so a machine too slow for any frame still shows every other.
//   - a slot in which no frame was shown counts as skipped.
// With a fixed rate (--fps) the pacer asks to wait for the next slot's start. With vsync the
// display's present call does the waiting; but when the first kVsyncProbeFrames frames come at
// more than twice the display's rate, the present does not wait (no vsync in effect, as on a
// virtual display) and the pacer goes over to the fixed rate of the display.
#pragma once

#include <cstdint>

namespace vq::host {

enum class Pacing { Fixed, Vsync };

inline constexpr int64_t kVsyncProbeFrames = 8;

class FramePacer {
public:
  // `period`: seconds per frame, > 0 (1 / --fps, or the display's refresh period with vsync).
  FramePacer(double period, Pacing pacing);

  // A frame is started at `now`: its sound is taken now.
  void startFrame(double now);

  // The frame is drawn at `now`: false if it is to be dropped (see above).
  bool shouldShow(double now);

  // The frame was shown (presented) at `now`. Returns the seconds to wait before the next
  // frame starts (0: start it at once).
  double shown(double now);

  int64_t framesShown() const { return shown_; }
  int64_t framesDropped() const { return dropped_; }
  int64_t slotsSkipped() const { return skipped_; }
  double period() const { return period_; }
  // Vsync, or Fixed once vsync was found not in effect.
  Pacing pacing() const { return pacing_; }

private:
  int64_t slotOf(double now) const;

  double period_;
  Pacing pacing_;
  bool started_ = false;
  double origin_ = 0.0;
  int64_t frameSlot_ = 0;
  int64_t lastShownSlot_ = -1;
  double probeStart_ = 0.0;
  bool droppedLast_ = false;
  int64_t shown_ = 0;
  int64_t dropped_ = 0;
  int64_t skipped_ = 0;
};

} // namespace vq::host
