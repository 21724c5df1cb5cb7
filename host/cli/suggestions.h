// What to say after a mistyped command line: one line per mistake, in the order typed, each
// with the likeliest fix (the nearest command or option name by edit distance, or `-o NAME` for
// an output name typed where no more files are taken).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::host {

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbours that turn `from` into `to`.
size_t editDistance(std::string_view from, std::string_view to);

// The known name nearest to `typed`, if it is near enough to be a slip of the fingers: at most
// one edit for names up to four characters, two up to eight, three beyond.
std::optional<std::string> nearestName(std::string_view typed,
                                       const std::vector<std::string> &known);

// One line per word in `arguments` (the command line without the program) that `app` does not
// take where it stands, in the order typed:
//   "'rendr' is not a command; did you mean 'render'?"
//   "'--sze' is not an option of render; did you mean '--size'?"
//   "'x.mp4' was not expected: render takes one file name; to write x.mp4, type -o x.mp4"
// A command or option near none gets the list of commands or the command's --help. Empty when
// every word is known (the mistake is then in a value, which the options' own checks name).
std::vector<std::string> suggestionsFor(CLI::App &app, const std::vector<std::string> &arguments);

} // namespace vq::host
