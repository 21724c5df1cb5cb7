// Progress on standard error: a bar with elapsed time and ETA while a render runs, and one
// closing line with the frames shown and rendered, the whole wall time and the speed.
//
// The bar appears only when standard error is a terminal, --quiet is not given and the render
// has been running for over a second (short renders stay quiet); it is redrawn in place at most
// ten times a second, and always fits the terminal's width (what does not fit is left out, the
// bar first shrinks, then the elapsed time, the frame counts and the bar go), so it never wraps.
// --quiet also drops the closing line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "playerkit/frame_rate.h"

namespace vq::host {

class Progress {
public:
  using Clock = std::chrono::steady_clock;

  // `total` frames are to be rendered.
  Progress(int64_t total, bool quiet);
  ~Progress() { clear(); }
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // `done` frames are rendered so far.
  void update(int64_t done);
  // Clears the bar, if it was drawn.
  void clear();

  // The bar for `done` of `total` frames after `elapsed` seconds, at most `columns` - 1
  // characters long (the last column stays free, where some terminals wrap early).
  static std::string line(int64_t done, int64_t total, double elapsed, int32_t columns);

  // The closing line: `shown` frames at `fps` went to `output`, `rendered` frames were
  // rendered, the whole run took `seconds`. The speed is the length shown over the wall time;
  // a `picture` (a single frame or a sheet) has no length to play, so its line gives neither.
  static std::string summary(int64_t shown, int64_t rendered, const std::string &output,
                             FrameRate fps, double seconds, bool picture = false);

private:
  int64_t total_;
  bool quiet_;
  bool terminal_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

} // namespace vq::host
