/*
 * Shows how a render is getting on and sums it up at the end, all on standard error. update()
 * records the count and decides whether a redraw is due, draw() paints the line in place, and
 * finish() erases it and prints the text from summary(). The count last passed to update() is what
 * finish() reports as rendered, so update() has to be called even when no bar is shown.
 */
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace vq::host {
namespace {

constexpr double kQuietSeconds = 1.0;  // no bar for renders shorter than this
constexpr double kRedrawSeconds = 0.1; // at most ten redraws a second
constexpr int32_t kBarWidth = 30;

std::string clockText(double seconds) {
  // Fractions are dropped and negative times become 0. 125 seconds gives "2:05" and 3725 gives
  // "1:02:05".
  const auto whole = static_cast<long long>(std::max(0.0, seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

} // namespace

// The total is raised to at least 1 because draw() divides by it. lastDraw_ copies start_, which
// works because start_ is declared before it.
Progress::Progress(int64_t total, int32_t fps, bool quiet)
    : total_(std::max<int64_t>(total, 1)), fps_(fps), quiet_(quiet),
      terminal_(isatty(STDERR_FILENO) == 1), start_(Clock::now()), lastDraw_(start_) {}

void Progress::update(int64_t done) {
  // Stored before the early return, since finish() needs it for a quiet render or a redirected
  // standard error too.
  done_ = done;
  if (quiet_ || !terminal_) {
    return;
  }
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // The redraw interval applies only once a bar has been drawn, so the first one appears at the
  // first update after the quiet second.
  if (elapsed < kQuietSeconds ||
      (drawn_ && std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds)) {
    return;
  }
  lastDraw_ = now;
  draw(done, elapsed);
}

void Progress::draw(int64_t done, double elapsed) {
  const double fraction =
      std::clamp(static_cast<double>(done) / static_cast<double>(total_), 0.0, 1.0);
  // Rounded down, so the bar is full only when the render is. 50 of 200 frames is 0.25 x 30 = 7.5,
  // drawn as 7 '#' and 23 '.'.
  const auto filled = static_cast<int32_t>(fraction * kBarWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(static_cast<size_t>(kBarWidth), '.');
  // Assumes the remaining frames take as long as the average so far: 50 of 200 frames in 10
  // seconds leaves 10 x 150 / 50 = 30 seconds. With no frame done there is no average yet, and if
  // `done` passes the total, clockText() shows the negative result as 0:00.
  const std::string eta =
      done > 0 ? clockText(elapsed * static_cast<double>(total_ - done) / static_cast<double>(done))
               : "--:--";
  // \r returns to the line's start, \033[K clears what a longer earlier line left.
  std::fprintf(stderr, "\r[%s] %3d%%  %lld/%lld frames  elapsed %s  ETA %s\033[K", bar.c_str(),
               static_cast<int>(fraction * 100.0), static_cast<long long>(done),
               static_cast<long long>(total_), clockText(elapsed).c_str(), eta.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

std::string Progress::summary(int64_t written, const std::string &output, int64_t rendered,
                              int32_t fps, double seconds) {
  std::string line =
      "wrote " + std::to_string(written) + (written == 1 ? " frame" : " frames") + " to " + output;
  if (rendered != written) {
    line += " (" + std::to_string(rendered) + " rendered)";
  }
  char timing[96];
  std::snprintf(timing, sizeof timing, " in %.2f s", seconds);
  line += timing;
  // Without a measurable time the speed is left out, as it would divide by zero. Otherwise 300
  // frames at 60 fps are 5 seconds of media, and rendering them in 2 seconds reads "(2.5x real
  // time)".
  if (seconds > 0.0) {
    const double mediaSeconds = static_cast<double>(rendered) / fps;
    std::snprintf(timing, sizeof timing, " (%.1fx real time)", mediaSeconds / seconds);
    line += timing;
  }
  return line;
}

void Progress::finish(int64_t written, const std::string &output) {
  // Tied to drawn_ so that the escape sequence reaches only a terminal that showed a bar, not a
  // log file.
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
  }
  if (!quiet_) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "%s\n", summary(written, output, done_, fps_, elapsed).c_str());
  }
}

} // namespace vq::host
