// "did you mean ...?" after a mistyped command line: the subcommand or option name nearest to
// what was typed, by edit distance, from the names the command line knows.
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
// know as a subcommand or option where it stands but that is near one: "'rendr' is not a
// command; did you mean 'render'?", "'--sze' is not an option of render; did you mean '--size'?";
// a word where a command belongs that is near none gets the list of commands.
std::vector<std::string> suggestionsFor(CLI::App &app, const std::vector<std::string> &arguments);

} // namespace vq::host
