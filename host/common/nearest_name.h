// The known name nearest to a mistyped one, by edit distance: for "did you mean ...?" after a
// command, an option or a settings key that does not exist.
#pragma once

#include <cstddef>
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

} // namespace vq::host
