// What to say after a mistyped command line: one line per mistake, in the order typed, each
// with the likeliest fix (the nearest command or option name by edit distance, or `-o NAME` for
// an output name typed where no more files are taken).
#pragma once

#include <CLI/CLI.hpp>

#include "host/common/nearest_name.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::host {

// One line per word in `arguments` (the command line without the program) that `app` does not
// take where it stands, in the order typed:
//   "'rendr' is not a command; did you mean 'render'?"
//   "'--sze' is not an option of render; did you mean '--size'?"
//   "'x.mp4' was not expected: render takes one file name; to write x.mp4, type -o x.mp4"
// A command or option near none gets the list of commands or the command's --help. Empty when
// every word is known (the mistake is then in a value, which the options' own checks name).
std::vector<std::string> suggestionsFor(CLI::App &app, const std::vector<std::string> &arguments);

} // namespace vq::host
