// Progress on standard error: a bar with elapsed time and ETA while a render runs, and one
// closing line with the frames, the wall time and the speed as a multiple of real time.
//
// The bar appears only when standard error is a terminal, --quiet is not given and the render
// has been running for over a second (short renders stay quiet); it is redrawn in place at most
// ten times a second. --quiet also drops the closing line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vq::host {

class Progress {
public:
  // `total` frames at `fps` are to be rendered.
  Progress(int64_t total, int32_t fps, bool quiet);

  // `done` frames are rendered so far.
  void update(int64_t done);

  // Clears the bar and prints the closing line: `written` frames went to `output`.
  void finish(int64_t written, const std::string &output);

  // The closing line: `written` frames to `output`, of `rendered` frames at `fps` that took
  // `seconds` of wall time. The speed is the rendered frames' length in time over `seconds`.
  static std::string summary(int64_t written, const std::string &output, int64_t rendered,
                             int32_t fps, double seconds);

private:
  using Clock = std::chrono::steady_clock;

  void draw(int64_t done, double elapsed);

  int64_t total_;
  int32_t fps_;
  bool quiet_;
  bool terminal_;
  bool drawn_ = false;
  int64_t done_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

} // namespace vq::host
