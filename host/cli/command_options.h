// The options that several commands take, one function per group. Each function adds the
// group's CLI11 options to a command, with help texts made from the limits below, and the step
// that reads and checks their values once the command line is parsed. `render`, `demo` and
// `play` call the same functions, so they take the same values and refuse a bad one with the
// same message.
//
// A command makes an OptionSet over its CLI11 subcommand, calls the add... functions for the
// groups it takes, and after parsing calls finish(), which runs every group's step in the order
// the groups were added: each turns the texts given into the target and throws a UsageError
// naming the option when a value is bad. A new group is one more function of this kind: add its
// options to set.command(), bind texts with set.text(), and register its step with
// set.afterParse().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "playerkit/drawing_size.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "playerkit/level_window.h"
#include "playerkit/section.h"
#include "playerkit/value_ranges.h"

namespace CLI {
class App;
} // namespace CLI

namespace vq::host {

// The limits of the shared options; those that other front ends share are the kit's
// (playerkit/value_ranges.h).
// An offset corrects the delay between picture and sound, which a sound device, a pipeline or
// a video's muxing puts at a few hundred ms at most; ten seconds leaves room for any of them.
inline constexpr double kMaxOffsetMs = 10000.0;
// The most processors --threads asks a render to keep busy.
inline constexpr int32_t kMaxThreads = 256;

class OptionSet {
public:
  explicit OptionSet(CLI::App &command) : command_(command) {}
  OptionSet(const OptionSet &) = delete;
  OptionSet &operator=(const OptionSet &) = delete;

  CLI::App &command() const { return command_; }

  // A text for a CLI11 option to write into, starting as `initial`; it lives as long as the set.
  std::string &text(std::string initial);

  // Adds a step that finish() runs.
  void afterParse(std::function<void()> step);

  // After parsing: runs the steps in the order added. Throws the first UsageError.
  void finish() const;

private:
  CLI::App &command_;
  std::deque<std::string> texts_;
  std::vector<std::function<void()>> steps_;
};

struct FrameSize {
  int32_t width = 0;
  int32_t height = 0;
};

// "WIDTHxHEIGHT", each 1 to kMaxDimension: 1280x720. Throws a UsageError naming --size.
FrameSize parseFrameSize(const std::string &text);

// A time as every time option takes it: seconds ("90", "12.5") or [h:]m:ss[.frac] ("1:10",
// "1:02:03.5"), 0 or more. Throws a UsageError naming `option`.
double parseTime(const std::string &option, const std::string &text);

// The forms parseTime takes, for help texts: "seconds (90, 12.5) or [h:]m:ss[.frac] (1:10)".
std::string timeForms();

// The command line with the spellings of ffmpeg's that CLI11 cannot take as they are made into
// ours: "-ss" is --start (before "--", which ends the options).
std::vector<std::string> ffmpegSpellings(std::vector<std::string> arguments);

// Reads --bands: "log" or "linear". Throws a UsageError naming --bands.
Bands parseBands(const std::string &text);

// Paragraphs for the help of every command that takes the group, from the same limits.
std::string frameRateNote();   // how --fps is read
std::string bandsNote();       // what --bands log and linear give
std::string levelWindowNote(); // how a level becomes a bar, and where the window is placed

// --size WIDTHxHEIGHT into `size`, whose value is the default. `what` starts the help: "Frame
// size", "The window's first size".
void addSizeOption(OptionSet &set, FrameSize &size, const std::string &what);

// --scale auto|N and --scale-axes both|vertical into `choice`, whose value is the default: the
// factor by which the module's frame is scaled up to the picture (drawing_size.h). Without
// `withAxes` only --scale (a record file keeps the height the module draws, not its width).
void addScaleOptions(OptionSet &set, ScaleChoice &choice, bool withAxes = true);
// --scale-filter nearest|smooth into `filter`.
void addScaleFilterOption(OptionSet &set, ScaleFilter &filter);
// Reads --scale: "auto" (0) or a whole factor 1 .. kMaxDrawingFactor. Throws a UsageError.
int32_t parseScale(const std::string &text);
// A paragraph for the help of every command that takes --scale.
std::string scaleNote();

// --fps into `rate`, whose value is the default (frame_rate.h reads it).
void addFrameRateOption(OptionSet &set, FrameRate &rate);
// --fps into `rate`, left empty when not given; `fallback` says what is used then.
void addFrameRateOption(OptionSet &set, std::optional<FrameRate> &rate,
                        const std::string &fallback);

// --bands log|linear into `bands`, whose value is the default.
void addBandsOption(OptionSet &set, Bands &bands);

// --db-floor and --db-ceiling into `levels`, each left empty when not given; each takes
// kLevelRange.
void addLevelOptions(OptionSet &set, Levels &levels);

// --max-frames into `maxFrames`, whose value is the default: the most frames a run may make, 1 or
// more. `help` says what it refuses.
void addMaxFramesOption(OptionSet &set, int64_t &maxFrames, const std::string &help);

// --start (-ss) and, with `withDuration`, --duration (-t) into `section`: the part of the sound
// a command takes.
void addSectionOptions(OptionSet &set, Section &section, bool withDuration = true);

// A time option `name` ("--at") into `seconds`, left empty when not given.
void addTimeOption(OptionSet &set, const std::string &name, std::optional<double> &seconds,
                   const std::string &help);

// --offset MS into `offsetMs`.
void addOffsetOption(OptionSet &set, double &offsetMs);

// --module PATH into `path`, empty when not given; a path given must name a file.
void addModuleOption(OptionSet &set, std::string &path);

// --profile PATH into `path`, empty when not given; `help` says how the command uses it. With
// ProfileUse::Existing the file must exist; with ProfileUse::MadeIfMissing the command makes it.
enum class ProfileUse { Existing, MadeIfMissing };
void addProfileOption(OptionSet &set, std::string &path, ProfileUse use, const std::string &help);

// --set KEY=VALUE (repeatable) into `settings`, in order, each checked against the module's
// settings.
void addSettingOption(OptionSet &set, std::vector<std::string> &settings);

// --threads N into `threads` (0 when not given: the processors the process may use, counted by
// its CPU affinity and its control group's CPU quota; the help says how many that is here).
void addThreadsOption(OptionSet &set, int32_t &threads);

} // namespace vq::host
