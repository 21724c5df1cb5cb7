/*
 * Draws the render's progress bar on standard error and words its closing line. update() is the
 * gate: it returns early until the conditions for drawing hold, then has line() compose the text
 * for the terminal's present width. drawn_ ties update() to clear(), which erases only a bar that
 * is on screen and which the destructor calls as well. line() and summary() are static and work
 * from their arguments alone.
 */
#include "host/common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/common/terminal_text.h"
#include "playerkit/number_text.h"

namespace vq::host {
namespace {

constexpr double kQuietSeconds = 1.0;  // no bar for renders shorter than this
constexpr double kRedrawSeconds = 0.1; // at most ten redraws a second
constexpr int32_t kMaxBar = 30;
constexpr int32_t kMinBar = 10;

std::string clockText(double seconds) {
  // Fractions are cut off, and a negative time, as when more frames are done than planned, counts
  // as 0. 3725 seconds give 1:02:05.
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

// A total of at least 1 keeps the fraction's division valid. lastDraw_ copies start_, so start_
// must stay declared before it in the class.
Progress::Progress(int64_t total, bool quiet)
    : total_(std::max<int64_t>(total, 1)), quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1),
      start_(Clock::now()), lastDraw_(start_) {}

std::string Progress::line(int64_t done, int64_t total, double elapsed, int32_t columns) {
  total = std::max<int64_t>(total, 1);
  const double fraction =
      std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
  // The frames left are taken to need the average time so far: 50 of 200 done after 10 s leave 10
  // * 150 / 50 = 30 s. With none done there is no average, and the division would be by zero.
  const std::string eta =
      done > 0 ? clockText(elapsed * static_cast<double>(total - done) / static_cast<double>(done))
               : "--:--";
  const std::string frames = groupedText(done) + "/" + groupedText(total) + " frames";
  const std::string since = "elapsed " + clockText(elapsed);
  const std::string left = "ETA " + eta;

  // The texts beside the bar, from the fullest to the barest; the first that leaves room for a
  // bar of kMinBar wins, else the barest without a bar.
  const std::vector<std::vector<std::string>> choices = {
      {percent, frames, since, left}, {percent, frames, left}, {percent, left}};
  const auto joined = [](const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &part : parts) {
      text += "  " + part;
    }
    return text;
  };
  const int32_t room = std::max(columns - 1, 0);
  for (const auto &parts : choices) {
    const std::string rest = joined(parts);
    // The 2 is for the brackets. The size is cast to signed so that a text wider than the room
    // gives a negative width, which fails the test below. At 50 columns the room is 49: 45
    // characters of text leave 2, too few, while the next choice with 31 leaves 16.
    const int32_t bar = std::min(kMaxBar, room - static_cast<int32_t>(rest.size()) - 2);
    if (bar >= kMinBar) {
      const auto filled = static_cast<size_t>(fraction * bar);
      std::string text = "[" + std::string(filled, '#');
      // The 1 counts the opening bracket; the cells not filled become dots.
      text.resize(static_cast<size_t>(bar) + 1, '.');
      return text + "]" + rest;
    }
  }
  std::string text = std::string(percent) + "  " + left;
  text.resize(std::min(text.size(), static_cast<size_t>(room)));
  return text;
}

void Progress::update(int64_t done) {
  if (quiet_ || !terminal_) {
    return;
  }
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // The redraw interval counts only while a bar is on screen, so the first draw waits for
  // kQuietSeconds alone.
  if (elapsed < kQuietSeconds ||
      (drawn_ && std::chrono::duration<double>(now - lastDraw_).count() < kRedrawSeconds)) {
    return;
  }
  lastDraw_ = now;
  // \r returns to the line's start, \033[K clears what a longer earlier line left. The width
  // is asked every time, so a resized terminal is followed.
  std::fprintf(stderr, "\r%s\033[K", line(done, total_, elapsed, terminalColumns()).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::clear() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }
}

std::string Progress::summary(int64_t shown, int64_t rendered, const std::string &output,
                              FrameRate fps, double seconds, bool picture) {
  // The cast comes first, so the whole product is in floating point: 300 frames at 30000/1001 last
  // 10.01 s.
  const double length = static_cast<double>(shown) * fps.denominator / fps.numerator;
  std::string text = output + ": " + countText(shown, "frame") + " shown";
  if (!picture) {
    text += " (" + secondsText(length) + ")";
  }
  if (rendered != shown) {
    text += ", " + countText(rendered, "frame") + " rendered";
  }
  text += ", in " + secondsText(seconds);
  if (seconds > 0.0 && !picture) {
    text += ", " + significantText(length / seconds) + "x real time";
  }
  return text;
}

} // namespace vq::host
