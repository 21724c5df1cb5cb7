/*
 * Declares command line options and turns their text into typed values in two phases. An add
 * function registers an option with CLI11, mostly bound to a string that the OptionSet owns, and
 * queues a step with afterParse. Once the command line has been parsed, finish() runs the steps,
 * which parse and check the text and write the caller's variable, or throw a UsageError naming the
 * option. The steps hold references to those variables and strings, so both must outlive finish().
 * The note functions supply the longer help texts.
 */
#include "host/cli/command_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/common/processors.h"
#include "host/render/setting_overrides.h"
#include "playerkit/host_error.h"
#include "playerkit/loudness.h"
#include "playerkit/number_text.h"

namespace vq::host {
namespace {

// Succeeds only if the number uses up the whole text, so "720p" fails. A minus sign does parse,
// which leaves negative sizes to the caller's range check. On failure `value` may already have
// been changed, as with "720p", which stores 720.
bool parseDimension(std::string_view text, int32_t &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A finite decimal number, the whole text: "-70", "12.5". Throws a UsageError naming `option`.
double parseNumber(const std::string &option, const std::string &text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", hence the test for a finite value. Comparing `end`
  // refuses trailing text such as "12dB".
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    throw UsageError(option + ": '" + text + "' is not a number");
  }
  return value;
}

// "-10000 to 10000": a range as the help texts and the messages write it.
std::string rangeText(double low, double high) { return rangeText(ValueRange{low, high}); }

void requireFile(const std::string &path, const std::string &what) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // This has to come before the exists() test: a status that could not be read counts as not
  // existing, and the message would then wrongly say that the file is missing.
  if (error == std::errc::permission_denied) {
    return; // a link that may not be followed here, say: reading it says why it is not read
  }
  if (!std::filesystem::exists(status)) {
    throw UsageError(what + " '" + path + "' does not exist");
  }
  if (std::filesystem::is_directory(status)) {
    throw UsageError(what + " '" + path + "' is a folder, not a file");
  }
}

const std::string kFrameRateForms = "whole (30), a ratio (30000/1001) or a decimal (29.97)";

// A run of one or more decimal digits, the whole text, into `value`.
bool parseDigits(std::string_view text, int64_t &value) {
  // Checking the characters first refuses a minus sign, which from_chars would take. Twelve digits
  // at most keep the value inside int64_t, even after parseTime multiplies hours by 3600.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Seconds written as digits with an optional fraction ("12", "12.5", "03.250"), into `value`;
// with `twoDigits` the whole seconds are exactly two digits, under 60, as in m:ss.
bool parseClockSeconds(std::string_view text, bool twoDigits, double &value) {
  // Without a point, find gives npos and substr takes the whole text. Digits are needed on both
  // sides of a point, so ".5" and "12." are refused.
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  int64_t seconds = 0;
  if (!parseDigits(whole, seconds) || (twoDigits && (whole.size() != 2 || seconds >= 60))) {
    return false;
  }
  double fraction = 0.0;
  if (point != std::string_view::npos) {
    const std::string_view digits = text.substr(point + 1);
    int64_t unused = 0;
    if (!parseDigits(digits, unused)) {
      return false;
    }
    // The digits are read as a decimal of their own, which keeps leading zeros meaningful:
    // "03.250" gives 3 and "0.250", together 3.25, while "3.05" gives 3 and 0.05.
    const std::string decimal = "0." + std::string(digits);
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
  }
  value = static_cast<double>(seconds) + fraction;
  return true;
}

} // namespace

// The reference is bound to an option now and read by a step later, so texts_ must never move its
// strings when another one is added.
std::string &OptionSet::text(std::string initial) {
  return texts_.emplace_back(std::move(initial));
}

void OptionSet::afterParse(std::function<void()> step) { steps_.push_back(std::move(step)); }

// Steps run in the order in which the options were added. The first one that throws ends the run,
// so only one problem is reported and the variables of later steps keep their old values.
void OptionSet::finish() const {
  for (const auto &step : steps_) {
    step();
  }
}

std::string frameRateNote() {
  return "--fps takes 30, 30000/1001 or a decimal, up to " + std::to_string(kMaxFps) +
         R"( frames a second. With two or more decimals,
a value that is M * 1000/1001 rounded (23.976, 29.97, 59.94) means M * 1000/1001; any other
decimal is exact (12.5 = 25/2).
)";
}

std::string bandsNote() {
  return R"(--bands log (the default): 256 bands of equal width on a log scale from 20 Hz to 20 kHz (below
500 Hz read from longer 2048-sample blocks). --bands linear: FFT bins 0..255 (0 Hz to 22 kHz in
86 Hz steps), as a media player hands them; with --db-floor -70 --db-ceiling -10 this is the
picture a player shows.
)";
}

// The figures are formatted from the constants that they describe, so a change to a constant also
// changes the help text.
std::string levelWindowNote() {
  constexpr int32_t kLongestBar = DbScale{}.longestBar;
  return "A bar's level in dB (0 dB = a full-scale sine) is mapped linearly from the floor (no "
         "bar) to\nthe ceiling (the longest bar: " +
         std::to_string(kLongestBar) +
         " pixels, or, unless both levels are given, half the height\nof a picture lower than " +
         std::to_string(2 * kLongestBar) +
         "). By default the sound's loudness (EBU R 128) places both ends:\nthe ceiling " +
         numberText(kCeilingAboveLoudness) + " dB above it, the floor " + numberText(kWindowSpan) +
         " dB below that; --db-floor and --db-ceiling set either\nend by hand.\n";
}

FrameSize parseFrameSize(const std::string &text) {
  // The split is at the first x: "1280x720" gives 1280 and 720. A second x stays in the height and
  // makes it fail, as in "1280x720x2".
  const size_t cross = text.find('x');
  FrameSize size;
  if (cross == std::string::npos ||
      !parseDimension(std::string_view(text).substr(0, cross), size.width) ||
      !parseDimension(std::string_view(text).substr(cross + 1), size.height)) {
    throw UsageError("--size: '" + text + "' is not WIDTHxHEIGHT (e.g. 1280x720)");
  }
  // Zero and negative sides parse as numbers and are refused here, with a message that gives the
  // range instead of the form.
  if (!kDimensionRange.holds(size.width) || !kDimensionRange.holds(size.height)) {
    throw UsageError("--size: width and height must be " + rangeText(kDimensionRange) + ", got " +
                     text);
  }
  return size;
}

std::string timeForms() { return "seconds (90, 12.5) or [h:]m:ss[.frac] (1:30, 1:02:03.5)"; }

// Splits the text at its colons and reads the fields from the right: seconds, minutes, hours.
// "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5. Signs, exponents and empty fields are refused with
// the same message.
double parseTime(const std::string &option, const std::string &text) {
  const auto refuse = [&] {
    return UsageError(option + ": '" + text + "' is not a time: give " + timeForms());
  };
  std::vector<std::string_view> fields;
  std::string_view rest = text;
  // Each pass cuts off the text before a colon, and what is left after the last colon becomes the
  // final field. There is thus always at least one field, even for an empty text.
  for (size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
    fields.push_back(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  fields.push_back(rest);
  double seconds = 0.0;
  if (fields.size() == 1) {
    // Plain seconds, as a decimal number: no sign, no exponent.
    if (!parseClockSeconds(fields[0], false, seconds)) {
      throw refuse();
    }
    return seconds;
  }
  // After a colon the seconds need two digits under 60, so "1:5" and "1:75" are refused. The count
  // test comes first, and two or three fields are certain from here on.
  if (fields.size() > 3 || !parseClockSeconds(fields.back(), true, seconds)) {
    throw refuse();
  }
  int64_t minutes = 0;
  int64_t hours = 0;
  // In the m:ss form the minutes have no upper limit and may be one digit: "90:00" is 5400
  // seconds.
  if (!parseDigits(fields[fields.size() - 2], minutes)) {
    throw refuse();
  }
  if (fields.size() == 3) {
    // h:mm:ss: the minutes are under 60 as well.
    if (!parseDigits(fields[0], hours) || fields[1].size() != 2 || minutes >= 60) {
      throw refuse();
    }
  }
  return static_cast<double>(hours * 3600 + minutes * 60) + seconds;
}

// CLI11 reads a single dash as one-letter options, so "-ss" would mean -s with the value "s". It
// is therefore replaced before parsing, and only where it is a whole argument.
std::vector<std::string> ffmpegSpellings(std::vector<std::string> arguments) {
  for (std::string &argument : arguments) {
    // What follows "--" is positional, so a file that is really called "-ss" keeps its name there.
    if (argument == "--") {
      break;
    }
    if (argument == "-ss") {
      argument = "--start";
    }
  }
  return arguments;
}

Bands parseBands(const std::string &text) {
  if (text == "log") {
    return Bands::Log;
  }
  if (text == "linear") {
    return Bands::Linear;
  }
  throw UsageError("--bands: '" + text + "' is neither log nor linear");
}

// The variable's present value is written out as the option's default text. The help can then show
// it, and the step parses it like typed text when the option is not given.
void addSizeOption(OptionSet &set, FrameSize &size, const std::string &what) {
  std::string &text = set.text(std::to_string(size.width) + "x" + std::to_string(size.height));
  set.command()
      .add_option("--size", text, what + ", each side " + rangeText(kDimensionRange))
      ->type_name("WIDTHxHEIGHT")
      ->capture_default_str();
  set.afterParse([&text, &size] { size = parseFrameSize(text); });
}

// An unset result from scaleFactorOf marks text that is neither auto nor an allowed factor, and
// becomes the error here.
int32_t parseScale(const std::string &text) {
  const std::optional<int32_t> factor = scaleFactorOf(text);
  if (!factor) {
    throw UsageError("--scale: '" + text + "' is neither auto nor a whole factor 1 to " +
                     std::to_string(kMaxDrawingFactor));
  }
  return *factor;
}

std::string scaleNote() {
  return "A bar is at most " + std::to_string(kLongestBarRows) +
         R"( pixels each way, so the module draws at a whole fraction of a tall picture
and its frame is scaled up: --scale auto (the default) takes the smallest factor that brings the
longest bar to )" +
         std::to_string(static_cast<int>(kFilledShare * 100)) +
         R"(% of the half height (2 at 1280x720 and 1920x1080, 3 at 2560x1440, 4 at
3840x2160, 1 up to 601 rows); --scale 1 draws pixel for pixel. --scale-axes vertical scales the
height only, so every column of the picture is a column of the module.
)";
}

void addScaleOptions(OptionSet &set, ScaleChoice &choice, bool withAxes) {
  // A factor of 0 stands for auto in ScaleChoice, so it is shown by that word and not as a number.
  std::string &scaleText = set.text(choice.factor == 0 ? "auto" : std::to_string(choice.factor));
  set.command()
      .add_option("--scale", scaleText,
                  "The module draws at 1/FACTOR of the size, scaled up: auto or 1 to " +
                      std::to_string(kMaxDrawingFactor) + " (see below)")
      ->type_name("FACTOR")
      ->capture_default_str();
  // Stays null for a command without --scale-axes; the step then leaves choice.axes as the caller
  // set it.
  std::string *axesText = nullptr;
  if (withAxes) {
    axesText = &set.text(choice.axes == ScaleAxes::Both ? "both" : "vertical");
    set.command()
        .add_option("--scale-axes", *axesText, "Scale both ways, or the height only (vertical)")
        ->type_name("AXES")
        ->capture_default_str();
  }
  // axesText is captured by value because the pointer is a local variable; the string that it
  // points to belongs to the set.
  set.afterParse([&scaleText, axesText, &choice] {
    choice.factor = parseScale(scaleText);
    if (axesText == nullptr) {
      return;
    }
    const std::optional<ScaleAxes> axes = scaleAxesOf(*axesText);
    if (!axes) {
      throw UsageError("--scale-axes: '" + *axesText + "' is neither both nor vertical");
    }
    choice.axes = *axes;
  });
}

// The filter's present value becomes the default text, so leaving the option out gives the same
// filter back. The names must match exactly, including case.
void addScaleFilterOption(OptionSet &set, ScaleFilter &filter) {
  std::string &text = set.text(filter == ScaleFilter::Nearest ? "nearest" : "smooth");
  set.command()
      .add_option("--scale-filter", text,
                  "How the module's frame is scaled up: nearest (crisp blocks) or smooth")
      ->type_name("FILTER")
      ->capture_default_str();
  set.afterParse([&text, &filter] {
    if (text == "nearest") {
      filter = ScaleFilter::Nearest;
    } else if (text == "smooth") {
      filter = ScaleFilter::Smooth;
    } else {
      throw UsageError("--scale-filter: '" + text + "' is neither nearest nor smooth");
    }
  });
}

// For a caller with a fixed default: the rate is turned into text, shown in the help and parsed
// again, so it must survive that round trip through frameRateText and parseFrameRate.
void addFrameRateOption(OptionSet &set, FrameRate &rate) {
  std::string &text = set.text(frameRateText(rate));
  set.command()
      .add_option("--fps", text,
                  "Frames per second: " + kFrameRateForms + ", at most " + std::to_string(kMaxFps))
      ->type_name("RATE")
      ->capture_default_str();
  set.afterParse([&text, &rate] { rate = parseFrameRate(text); });
}

// For a caller whose default is worked out later: `rate` is written only if the option was given,
// so an empty optional still means that nobody chose a rate. `fallback` only words the default in
// the help.
void addFrameRateOption(OptionSet &set, std::optional<FrameRate> &rate,
                        const std::string &fallback) {
  std::string &text = set.text("");
  CLI::Option *option =
      set.command().add_option("--fps", text,
                               "Frames per second: " + kFrameRateForms + ", at most " +
                                   std::to_string(kMaxFps) + " (default: " + fallback + ")");
  option->type_name("RATE");
  set.afterParse([option, &text, &rate] {
    if (option->count() > 0) {
      rate = parseFrameRate(text);
    }
  });
}

void addBandsOption(OptionSet &set, Bands &bands) {
  std::string &text = set.text(bands == Bands::Log ? "log" : "linear");
  set.command()
      .add_option("--bands", text, "Frequency axis: log or linear (see below)")
      ->type_name("AXIS")
      ->capture_default_str();
  set.afterParse([&text, &bands] { bands = parseBands(text); });
}

// Either end may be given alone. An end that is not given becomes nullopt, which leaves it to be
// placed from the sound's loudness.
void addLevelOptions(OptionSet &set, Levels &levels) {
  const std::string range = rangeText(kLevelRange) + " dB";
  std::string &floorText = set.text("");
  std::string &ceilingText = set.text("");
  // The floor lies kWindowSpan below the ceiling, and the ceiling kCeilingAboveLoudness above the
  // loudness, so the floor's distance below the loudness is the difference. With a span of 60 and
  // a ceiling 5 above, it would be 55.
  const std::string floorHelp = "Level that gives no bar, " + range +
                                " (default: " + numberText(kWindowSpan - kCeilingAboveLoudness) +
                                " dB below the loudness)";
  const std::string ceilingHelp = "Level that gives the longest bar, " + range +
                                  " (default: " + numberText(kCeilingAboveLoudness) +
                                  " dB above the loudness)";
  CLI::Option *floorOption =
      set.command().add_option("--db-floor", floorText, floorHelp)->type_name("DB");
  CLI::Option *ceilingOption =
      set.command().add_option("--db-ceiling", ceilingText, ceilingHelp)->type_name("DB");
  // The option pointers and `range` are copied because they are locals that are gone when the step
  // runs. The texts and `levels` live on elsewhere and are taken by reference.
  set.afterParse([=, &floorText, &ceilingText, &levels] {
    const auto read = [&](CLI::Option *option, const std::string &text) -> std::optional<double> {
      if (option->count() == 0) {
        return std::nullopt;
      }
      // The name comes from the option itself, so one reader serves both ends and the message
      // still names the right one.
      const double value = parseNumber(option->get_name(), text);
      if (!kLevelRange.holds(value)) {
        throw UsageError(option->get_name() + ": must be " + range + ", got " + text);
      }
      return value;
    };
    levels.floorDb = read(floorOption, floorText);
    levels.ceilingDb = read(ceilingOption, ceilingText);
    // The two ends can be compared only when both were typed; otherwise one of them depends on a
    // loudness that is not known at this point.
    if (levels.byHand()) {
      requireFloorBelowCeiling(*levels.floorDb, *levels.ceilingDb, false);
    }
  });
}

// CLI11 converts this number itself, straight into `maxFrames`, so the step has only the lower
// bound to check. The caller's default is checked too.
void addMaxFramesOption(OptionSet &set, int64_t &maxFrames, const std::string &help) {
  set.command().add_option("--max-frames", maxFrames, help)->capture_default_str();
  set.afterParse([&maxFrames] {
    if (maxFrames < 1) {
      throw UsageError("--max-frames: must be 1 or more");
    }
  });
}

void addTimeOption(OptionSet &set, const std::string &name, std::optional<double> &seconds,
                   const std::string &help) {
  std::string &text = set.text("");
  CLI::Option *option = set.command().add_option(name, text, help)->type_name("TIME");
  set.afterParse([option, &text, &seconds] {
    // The count, not the text, tells whether the option was given: an empty text that was typed
    // reaches parseTime and is refused, while an absent option leaves `seconds` alone.
    if (option->count() > 0) {
      seconds = parseTime(option->get_name(), text);
    }
  });
}

// withDuration selects between taking a section, with a start and a length, and only starting at a
// time. Without it --duration is not registered, and CLI11 treats it as unknown.
void addSectionOptions(OptionSet &set, Section &section, bool withDuration) {
  std::string &startText = set.text("");
  CLI::Option *start =
      set.command()
          .add_option("--start", startText,
                      withDuration
                          ? "Begin at this time of the sound (-ss): " + timeForms() +
                                "; frame 0 is on screen from there"
                          : "Start playing at this time of the sound (-ss): " + timeForms())
          ->type_name("TIME");
  CLI::Option *duration = nullptr;
  std::string *durationText = nullptr;
  if (withDuration) {
    durationText = &set.text("");
    duration = set.command()
                   .add_option("-t,--duration", *durationText,
                               "Take this much of the sound from --start on (default: to its end)")
                   ->type_name("TIME");
  }
  // Both duration pointers are copied and are null when the option was not registered, hence the
  // null test before count().
  set.afterParse([start, &startText, duration, durationText, &section] {
    if (start->count() > 0) {
      section.startSeconds = parseTime("--start", startText);
    }
    if (duration != nullptr && duration->count() > 0) {
      const double seconds = parseTime("--duration", *durationText);
      // parseTime accepts 0, which is a valid start but would be an empty section, so a length of
      // 0 is refused here.
      if (!(seconds > 0.0)) {
        throw UsageError("--duration: must be more than 0, got " + *durationText);
      }
      section.durationSeconds = seconds;
    }
  });
}

void addOffsetOption(OptionSet &set, double &offsetMs) {
  std::string &text = set.text(numberText(offsetMs));
  const std::string range = rangeText(-kMaxOffsetMs, kMaxOffsetMs) + " ms";
  set.command()
      .add_option("--offset", text,
                  "Shift the picture against the sound, " + range +
                      " (positive: the picture shows later sound)")
      ->type_name("MS")
      ->capture_default_str();
  // `range` is copied into the step because the local string is gone by then. The limits
  // themselves are allowed: an offset of exactly kMaxOffsetMs, either way, passes.
  set.afterParse([&text, &offsetMs, range] {
    const double value = parseNumber("--offset", text);
    if (std::fabs(value) > kMaxOffsetMs) {
      throw UsageError("--offset: must be " + range + ", got " + text);
    }
    offsetMs = value;
  });
}

void addModuleOption(OptionSet &set, std::string &path) {
  set.command()
      .add_option("--module", path,
                  "The module library (default: libvelquorandine.so beside this program, else the "
                  "installed one)")
      ->type_name("PATH");
  set.afterParse([&path] {
    // An empty path means that the default module is to be found, so there is no file to check.
    if (!path.empty()) {
      requireFile(path, "--module: the module");
    }
  });
}

void addProfileOption(OptionSet &set, std::string &path, ProfileUse use, const std::string &help) {
  set.command().add_option("--profile", path, help)->type_name("PATH");
  // Only a profile that is to be read must exist already. For another use the path goes unchecked,
  // since it may name a file that is not there yet.
  if (use == ProfileUse::Existing) {
    set.afterParse([&path] {
      if (!path.empty()) {
        requireFile(path, "--profile: the profile");
      }
    });
  }
}

void addSettingOption(OptionSet &set, std::vector<std::string> &settings) {
  set.command()
      .add_option("--set", settings,
                  "A module setting KEY=VALUE (repeatable): Inverted, Enhance, "
                  "ColouredHighs, MinHue, MaxHue, Brightness, Saturation; over --profile")
      ->type_name("KEY=VALUE");
  // The check runs before the warnings, so a setting that it refuses ends the step without any
  // warning being printed.
  set.afterParse([&settings] {
    checkSettingOverrides(settings);
    warnAboutSettingOverrides(settings);
  });
}

// The default in the help is worked out when the option is registered, on the machine at hand.
// `threads` is not set to it: without the option the caller's value stays as it is.
void addThreadsOption(OptionSet &set, int32_t &threads) {
  std::string &text = set.text("");
  CLI::Option *option = set.command().add_option(
      "--threads", text,
      "Processors to keep busy: PNG writers, frame converters, the video encoders and their "
      "threads (fewer: less memory), 1 to " +
          std::to_string(kMaxThreads) +
          " (default: those this process may use, by its CPU "
          "affinity and cgroup quota: " +
          std::to_string(usableProcessors()) + " here)");
  option->type_name("N");
  set.afterParse([option, &text, &threads] {
    if (option->count() == 0) {
      return;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // One message covers text that is empty, has trailing characters, such as "4x", does not fit
    // int32_t or lies outside the range. `threads` is written only after these tests pass.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > kMaxThreads) {
      throw UsageError("--threads: must be a whole number 1 to " + std::to_string(kMaxThreads) +
                       ", got '" + text + "'");
    }
    threads = value;
  });
}

} // namespace vq::host
