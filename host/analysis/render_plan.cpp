/*
 * Turns frame counts and times into the text a user reads before a render: the error for too many
 * frames and the summary line. durationText rounds for easy reading, while clockText keeps
 * milliseconds so that its text can be typed back as a time option. checkFrameLimit and announce
 * both divide the frames by the frame rate to get the video's length.
 */
#include "host/analysis/render_plan.h"

#include <cmath>
#include <cstdio>

#include "host/common/terminal_text.h"
#include "playerkit/host_error.h"
#include "playerkit/number_text.h"

namespace vq::host {

std::string durationText(double seconds) {
  char text[64];
  // The test is a negated >= so that NaN, which fails every ordered comparison, is caught along
  // with negative times. The upper bound keeps the rounded value well inside int64_t.
  if (!(seconds >= 0.0) || seconds > 1e12) {
    return "an unknown time";
  }
  if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%s s", numberText(seconds, 1).c_str());
    return text;
  }
  // Rounding comes before the split so that a carry reaches the minutes: 119.6 s becomes 120 and
  // prints as 2:00, not 1:60.
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  const int64_t hours = whole / 3600;
  const int64_t minutes = whole / 60 % 60;
  const int64_t rest = whole % 60;
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(rest));
  }
  return text;
}

std::string clockText(double seconds) {
  if (!(seconds >= 0.0) || seconds > 1e12) {
    return "an unknown time";
  }
  // Times are split as whole milliseconds, which avoids fractions of a double: 70.25 s is 70250,
  // giving 1:10 and a remainder of 250.
  const auto millis = static_cast<int64_t>(std::llround(seconds * 1000.0));
  const int64_t whole = millis / 1000;
  char text[64];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
  }
  std::string out = text;
  if (const int64_t fraction = millis % 1000; fraction != 0) {
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(fraction));
    out += text;
    // The fraction is not zero here, so some other digit stops the loop before it reaches the
    // point: 1:10.250 becomes 1:10.25.
    while (out.back() == '0') {
      out.pop_back();
    }
  }
  return out;
}

std::string sectionName(const std::string &name, const Section &section) {
  return section.startSeconds > 0.0 ? name + " from " + clockText(section.startSeconds) : name;
}

void checkFrameLimit(int64_t frames, FrameRate fps, int64_t limit, const std::string &because) {
  // A count equal to the limit passes, so the number that the message suggests is accepted when it
  // is given back.
  if (frames <= limit) {
    return;
  }
  const double seconds = static_cast<double>(frames) / fps.perSecond();
  // The numbers stay plain here: they are the values to type for --max-frames.
  throw UsageError(because + "the render would make " + std::to_string(frames) + " frames (" +
                   durationText(seconds) + " of video), more than --max-frames " +
                   std::to_string(limit) + "; to render it anyway give --max-frames " +
                   std::to_string(frames) + " (or more)");
}

void announce(const std::string &name, const SoundSummary &summary,
              const AnalysisSettings &analysis, int64_t frames) {
  const double seconds = static_cast<double>(summary.samples) / summary.sampleRate;
  const std::string loudness = summary.loudnessLufs.has_value()
                                   ? "loudness " + numberText(*summary.loudnessLufs, 1) + " LUFS"
                                   : "no loudness measured";
  // Rates under 1000 stay in whole Hz; 44100 is divided and reads as 44.1 kHz.
  const std::string rateText = summary.sampleRate < 1000
                                   ? std::to_string(summary.sampleRate) + " Hz"
                                   : numberText(summary.sampleRate / 1000.0) + " kHz";
  const std::string video = countText(frames, "frame") + ", " +
                            durationText(static_cast<double>(frames) / analysis.fps.perSecond()) +
                            " of video";
  say(name + ": " + durationText(seconds) + " of sound at " + rateText + ", " + loudness +
      ": bars from " + numberText(analysis.scale.floorDb, 1) + " to " +
      numberText(analysis.scale.ceilingDb, 1) + " dB, " +
      (analysis.bands == Bands::Log ? "log" : "linear") + " bands; " + video + " at " +
      frameRateText(analysis.fps) + " fps");
}

} // namespace vq::host
