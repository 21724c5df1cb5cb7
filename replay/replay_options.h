// The command line of velquorandine-replay:
//
//   velquorandine-replay RECORDS --size WIDTHxHEIGHT [--scale FACTOR] [--scale-axes AXES]
//                        [--pitch PIXELS] [--module LIBRARY] [--settings-at FRAME=PROFILE]...
//                        [-o HASHES]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playerkit/drawing_size.h"
#include "playerkit/value_ranges.h"
#include "records/settings_schedule.h"

namespace vq::replay {

// The largest pitch taken, in pixels (the width and height are the kit's, kMaxDimension).
inline constexpr int32_t kMaxPitch = 16384;

struct ReplayOptions {
  std::string records;
  int32_t width = 0; // the picture's size, as render's --size
  int32_t height = 0;
  host::ScaleChoice scale; // the module draws at drawingSizeFor(width, height, scale)
  int32_t pitch = 0;       // 0: the width the module draws
  std::string module;      // empty: the library beside the program
  std::vector<records::SettingsChange> settingsAt;
  std::string output; // empty or "-": standard output
};

// What the command line asks for: options, or the help text to print.
struct Parsed {
  std::optional<ReplayOptions> options;
  std::string help;
};

// Reads the arguments after the program's name. Throws a std::invalid_argument naming the
// option that is wrong.
Parsed parseArguments(const std::vector<std::string> &arguments);

// The help text.
std::string usage();

} // namespace vq::replay
