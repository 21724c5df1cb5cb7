/*
 * Words the figures a render reports before it starts, and refuses one with too many frames. The
 * text helpers turn seconds, decimals and counts into short forms; checkFrameLimit builds its
 * error from them, and announce its one line on standard error.
 */
#include "host/render_plan.h"

#include <cmath>
#include <cstdio>

#include "host/host_error.h"

namespace vq::host {

// Below a minute the time is given to a tenth of a second (12.34 gives "12.3 s"), from there on in
// whole seconds as a clock: 75.4 gives "1:15" and 3725 gives "1:02:05". The first test is negated
// so that NaN counts as unknown too.
std::string durationText(double seconds) {
  char text[64];
  if (!(seconds >= 0.0) || seconds > 1e12) {
    return "an unknown time";
  }
  if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%s s", numberText(std::round(seconds * 10.0) / 10.0).c_str());
    return text;
  }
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

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string out = text;
  // The decimal point ends the stripping, so zeros of the whole part stay: "100.000" becomes
  // "100." and then "100", while "44.100" becomes "44.1".
  while (out.back() == '0') {
    out.pop_back();
  }
  if (out.back() == '.') {
    out.pop_back();
  }
  // A small negative value such as -0.0001 prints as "-0.000" and would end up as "-0".
  return out == "-0" ? "0" : out;
}

std::string countText(int64_t count) {
  const std::string digits = std::to_string(count < 0 ? -count : count);
  std::string out = count < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // Puts a comma wherever a multiple of three digits is left: in 432000 that is before the
    // fourth digit, giving "432,000".
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

void checkFrameLimit(int64_t frames, FrameRate fps, int64_t limit, const std::string &because) {
  // A count equal to the limit is allowed, which is why the message can offer the exact count as
  // the new limit. That number is printed without commas so it can be typed as the option's value.
  if (frames <= limit) {
    return;
  }
  const double seconds = static_cast<double>(frames) / fps.perSecond();
  throw UsageError(because + "the render would make " + countText(frames) + " frames (" +
                   durationText(seconds) + " of video), more than --max-frames " +
                   std::to_string(limit) + "; to render it anyway give --max-frames " +
                   std::to_string(frames) + " (or more)");
}

void announce(const std::string &name, const SoundSummary &summary,
              const AnalysisSettings &analysis, int64_t frames, bool wholeVideo) {
  const double seconds = static_cast<double>(summary.samples) / summary.sampleRate;
  const std::string loudness =
      summary.loudnessLufs.has_value()
          ? "loudness " + numberText(std::round(*summary.loudnessLufs * 10.0) / 10.0) + " LUFS"
          : "no loudness measured";
  std::string video = countText(frames) + (frames == 1 ? " frame" : " frames");
  // Left out when only chosen frames are output, since the count then describes the sound and no
  // video of that length is made.
  if (wholeVideo) {
    video +=
        ", " + durationText(static_cast<double>(frames) / analysis.fps.perSecond()) + " of video";
  }
  std::fprintf(
      stderr, "%s: %s of sound at %s kHz, %s: bars from %s to %s dB, %s bands; %s at %s fps\n",
      name.c_str(), durationText(seconds).c_str(), numberText(summary.sampleRate / 1000.0).c_str(),
      loudness.c_str(), numberText(analysis.scale.floorDb).c_str(),
      numberText(analysis.scale.ceilingDb).c_str(), analysis.bands == Bands::Log ? "log" : "linear",
      video.c_str(), numberText(analysis.fps.perSecond()).c_str());
}

} // namespace vq::host
