/*
 * Registers the encoder settings on a command and copies their values into an EncoderOptions once
 * they pass their checks. It works in two phases: while options are added, each gets a text in the
 * OptionSet that starts as the current default, and a step is queued; when the set's finish()
 * runs, the steps parse those texts and write the fields. Until then the EncoderOptions keeps its
 * defaults, and it has to outlive the set's last finish(), since the steps hold a reference to it.
 */
#include "host/cli/encoder_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

// libx264's presets, fastest first.
constexpr std::string_view kH264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                             "fast",      "medium",    "slow",     "slower",
                                             "veryslow",  "placebo"};

// One row per whole-number option, so that a single loop can add, describe and check them all. A
// new option of this kind needs only a new row in kWholeOptions.
struct WholeRange {
  const char *option;
  // A pointer to member: the same row reads the default from an EncoderOptions and later writes
  // the parsed value back to it.
  int32_t EncoderOptions::*field;
  // Both ends are allowed values, and the help and the error message are made from them too.
  int32_t low;
  int32_t high;
  const char *help; // before the range
};

constexpr WholeRange kWholeOptions[] = {
    {"--crf", &EncoderOptions::h264Crf, 0, 51,
     ".mp4/.mkv: H.264 quality, libx264's constant rate factor (lower: better and larger; 0 is "
     "lossless),"},
    {"--vp9-crf", &EncoderOptions::vp9Crf, 0, 63,
     ".webm: VP9 quality, libvpx's constant quality level (lower: better and larger),"},
    {"--vp9-speed", &EncoderOptions::vp9Speed, 0, 8,
     ".webm: VP9 speed, libvpx's cpu-used (higher: faster, a little larger),"},
    {"--aac-bitrate", &EncoderOptions::aacBitrate, 32000, 512000,
     ".mp4/.mkv/.mov: AAC sound in bits per second,"},
    {"--opus-bitrate", &EncoderOptions::opusBitrate, 6000, 510000,
     ".webm: Opus sound in bits per second,"},
};

// libvpx's deadlines by the names libvpx and ffmpeg give them.
constexpr std::pair<std::string_view, Vp9Deadline> kVp9Deadlines[] = {
    {"realtime", Vp9Deadline::Realtime}, {"good", Vp9Deadline::Good}};

// Joins the names with ", ", putting the separator before each name but the first. The help and
// the error message both use it, so they follow the table.
std::string presetList() {
  std::string list;
  for (const std::string_view preset : kH264Presets) {
    list += (list.empty() ? "" : ", ") + std::string(preset);
  }
  return list;
}

} // namespace

void addEncoderOptions(OptionSet &set, EncoderOptions &encoder) {
  for (const WholeRange &whole : kWholeOptions) {
    // The option is bound to a text, not to a number, so that the step below does the parsing and
    // words the refusal itself.
    std::string &text = set.text(std::to_string(encoder.*whole.field));
    const std::string range = std::to_string(whole.low) + " to " + std::to_string(whole.high);
    set.command()
        .add_option(whole.option, text, std::string(whole.help) + " " + range)
        ->type_name("N")
        ->capture_default_str();
    // The step runs after this loop has ended, so it copies the row and the range text; the
    // option's text is held by reference because CLI11 fills it in later and the set keeps it
    // alive.
    set.afterParse([&text, &encoder, whole, range] {
      int32_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // from_chars stops at the first character that doesn't fit, so the end is compared as well:
      // "18x" parses as 18 but is refused. "+18" and " 18" fail at once, and a number too large
      // for int32_t sets the error. For --crf, "52" parses but exceeds 51, giving "--crf: must be
      // a whole number 0 to 51, got '52'".
      if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
          value < whole.low || value > whole.high) {
        throw UsageError(std::string(whole.option) + ": must be a whole number " + range +
                         ", got '" + text + "'");
      }
      encoder.*whole.field = value;
    });
  }
  std::string &preset = set.text(encoder.h264Preset);
  set.command()
      .add_option(
          "--preset", preset,
          ".mp4/.mkv: H.264 speed, libx264's preset (slower: smaller at the same quality): " +
              presetList())
      ->type_name("NAME")
      ->capture_default_str();
  set.afterParse([&preset, &encoder] {
    // Names match exactly, case included, so "Medium" is refused. A default that is not in the
    // table would be refused too, as the step also runs when the option is not given.
    for (const std::string_view known : kH264Presets) {
      if (preset == known) {
        encoder.h264Preset = preset;
        return;
      }
    }
    throw UsageError("--preset: '" + preset + "' is not one of libx264's presets: " + presetList());
  });
  std::string &deadline = set.text("realtime");
  // Turns the default's enum value back into its name. This has to come before add_option below,
  // because capture_default_str records the text as it stands at that moment.
  for (const auto &[name, value] : kVp9Deadlines) {
    if (value == encoder.vp9Deadline) {
      deadline = name;
    }
  }
  set.command()
      .add_option("--vp9-deadline", deadline,
                  ".webm: VP9 deadline, libvpx's: realtime (fast) or good (about half the size, "
                  "about five times slower)")
      ->type_name("NAME")
      ->capture_default_str();
  set.afterParse([&deadline, &encoder] {
    for (const auto &[name, value] : kVp9Deadlines) {
      if (deadline == name) {
        encoder.vp9Deadline = value;
        return;
      }
    }
    throw UsageError("--vp9-deadline: '" + deadline + "' is not realtime or good");
  });
}

} // namespace vq::host
