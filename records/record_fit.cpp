/*
 * Compares a record file's header with the use it is put to and builds the text of a warning, or
 * returns nothing when they agree. heightMismatch weighs the longest bar against half the drawn
 * height; soundMismatch weighs the sound's name and length against the recorded ones. Nothing is
 * printed here: the text goes back to the caller.
 */
#include "records/record_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vq::records {
namespace {

// "0:09", "1:18", "1:02:03", "12.3 s" below ten seconds: a length as the warnings write it.
std::string lengthText(double seconds) {
  char text[64];
  if (seconds < 10.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
  }
  // Rounded before it is split, so 59.6 seconds becomes 1:00 and never 0:60; 3723 gives 1:02:03.
  const auto whole = static_cast<long long>(std::llround(seconds));
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

} // namespace

std::optional<std::string> heightMismatch(const RecordHeader &header, const std::string &records,
                                          int32_t drawHeight) {
  const auto longest = static_cast<int32_t>(header.longestBar);
  // Integer halving drops an odd row: a bar of 255 fits a height of 510 (half is 255) but not 509
  // (254).
  if (longest <= drawHeight / 2) {
    return std::nullopt;
  }
  // A host places the longest bar at half the height of a picture lower than 2 x 255 rows.
  const std::string madeFor =
      longest >= static_cast<int32_t>(kMaxLongestBar)
          ? "a picture " + std::to_string(2 * kMaxLongestBar) + " or more rows high"
          : "a picture " + std::to_string(2 * longest) + " rows high";
  return records + " was analysed for " + madeFor + " (bars up to " + std::to_string(longest) +
         " rows each way); drawn " + std::to_string(drawHeight) + " rows high, bars longer than " +
         std::to_string(drawHeight / 2) +
         " rows are cut flat: analyse the sound again for this height";
}

std::optional<std::string> soundMismatch(const RecordHeader &header, const std::string &records,
                                         const std::string &soundName,
                                         std::optional<double> soundSeconds) {
  std::string differs;
  if (soundName != header.sourceName) {
    differs = "its name is " + soundName + ", not " + header.sourceName;
  }
  // A header with a rate of 0 gives no length to compare, so the name alone decides then.
  if (soundSeconds.has_value() && header.sourceRate > 0) {
    const double recorded =
        static_cast<double>(header.sourceSamples) / static_cast<double>(header.sourceRate);
    const double frame =
        static_cast<double>(header.fpsDenominator) / static_cast<double>(header.fpsNumerator);
    // The larger tolerance counts: at 30 frames per second a frame is 0.033 s and 0.1 s applies,
    // at 5 the frame's 0.2 s does.
    if (std::fabs(*soundSeconds - recorded) > std::max(frame, 0.1)) {
      differs += (differs.empty() ? "it lasts " : ", and it lasts ") + lengthText(*soundSeconds) +
                 ", not " + lengthText(recorded);
    }
  }
  if (differs.empty()) {
    return std::nullopt;
  }
  // A rate of 0 can still get here when the names differ, so the divisor below is held to at least
  // 1.
  return "the sound " + soundName + " is not the one " + records + " was analysed from (" +
         header.sourceName + ", " +
         lengthText(static_cast<double>(header.sourceSamples) /
                    std::max<double>(1.0, static_cast<double>(header.sourceRate))) +
         "): " + differs + "; the pictures will not follow this sound";
}

} // namespace vq::records
