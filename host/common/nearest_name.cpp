/*
 * Scores how far apart two names are with a table of edit counts, then picks the known name with
 * the lowest score. The pick is dropped when its score is too high for the length of the names.
 */
#include "host/common/nearest_name.h"

#include <algorithm>
#include <limits>

namespace vq::host {
namespace {

constexpr size_t kShortName = 4;
constexpr size_t kMediumName = 8;

size_t allowedEdits(size_t length) {
  if (length <= kShortName) {
    return 1;
  }
  return length <= kMediumName ? 2 : 3;
}

} // namespace

size_t editDistance(std::string_view from, std::string_view to) {
  // Optimal string alignment distance over three rows of the table.
  std::vector<size_t> before(to.size() + 1);
  std::vector<size_t> previous(to.size() + 1);
  std::vector<size_t> current(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) {
    previous[j] = j;
  }
  for (size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      const size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      // Two neighbours typed in the wrong order cost one edit, taken from two rows up: "ab" to
      // "ba" gives before[0] + 1 = 1, where substitutions alone give 2.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // After both swaps `previous` holds the row just filled, which is why the result is read from
    // it; `current` gets an old row to overwrite.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[to.size()];
}

std::optional<std::string> nearestName(std::string_view typed,
                                       const std::vector<std::string> &known) {
  std::optional<std::string> best;
  size_t bestDistance = std::numeric_limits<size_t>::max();
  for (const std::string &name : known) {
    const size_t distance = editDistance(typed, name);
    // Strictly less, so on a tie the name earlier in `known` wins.
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  // An exact match gives no suggestion. The longer name sets the allowance: "rendr" and "render"
  // allow 2 edits and need 1.
  if (!best || bestDistance == 0 ||
      bestDistance > allowedEdits(std::max(typed.size(), best->size()))) {
    return std::nullopt;
  }
  return best;
}

} // namespace vq::host
