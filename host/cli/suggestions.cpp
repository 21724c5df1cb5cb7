/*
 * Walks the words of a command line against the declared commands and options and proposes the
 * nearest known name for a mistyped one. suggestionsFor keeps track of the command it is inside,
 * gathers the names valid there, and lets nearestName pick one by editDistance. It reads only the
 * declarations, not parse results.
 */
#include "host/cli/suggestions.h"

#include <algorithm>
#include <limits>

namespace vq::host {
namespace {

constexpr size_t kShortName = 4;
constexpr size_t kMediumName = 8;

// Longer names tolerate more typing errors: 1 edit up to 4 characters, 2 up to 8, then 3. The
// dashes of an option count, so "--fps" is 5 long and allows 2.
size_t allowedEdits(size_t length) {
  if (length <= kShortName) {
    return 1;
  }
  return length <= kMediumName ? 2 : 3;
}

std::vector<std::string> subcommandNames(CLI::App &app) {
  std::vector<std::string> names;
  // The filter that accepts everything matters: without one, CLI11 returns just the subcommands
  // that were parsed.
  for (CLI::App *command : app.get_subcommands([](CLI::App *) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

std::vector<std::string> optionNames(CLI::App &app) {
  std::vector<std::string> names;
  for (CLI::Option *option : app.get_options()) {
    // CLI11 keeps long names without their dashes; they are put back so that the names compare
    // with words as typed. Options with no long name add nothing.
    for (const std::string &name : option->get_lnames()) {
      names.push_back("--" + name);
    }
  }
  return names;
}

bool takesPositionals(CLI::App &app) {
  const auto options =
      app.get_options([](CLI::Option *option) { return option->get_positional(); });
  return !options.empty();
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
      // Two neighbouring characters swapped cost one edit, not two: "paly" is 1 away from "play".
      // This needs the row two back, which is why three are kept.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows: before takes row i - 1 and previous row i. What lands in current is stale,
    // but the next pass overwrites every cell. After the last pass the result is therefore in
    // previous; for an empty from it is still the first row, giving to.size().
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
    // Strictly less, so the earlier name in the list wins a tie.
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  // Distance 0 means the word is already a known name, so there is nothing to suggest. The limit
  // follows the longer of the two: "pla" against "play" is judged by length 4 and may differ by 1.
  if (!best || bestDistance == 0 ||
      bestDistance > allowedEdits(std::max(typed.size(), best->size()))) {
    return std::nullopt;
  }
  return best;
}

std::vector<std::string> suggestionsFor(CLI::App &app, const std::vector<std::string> &arguments) {
  std::vector<std::string> lines;
  CLI::App *current = &app;
  std::string where = "";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &word = arguments[i];
    if (word == "--") {
      break;
    }
    if (word.rfind("--", 0) == 0) {
      const std::string name = word.substr(0, word.find('='));
      if (CLI::Option *option = current->get_option_no_throw(name)) {
        // Its value, when it takes one and it was not given with '=', is the next word.
        if (option->get_expected_min() > 0 && name.size() == word.size()) {
          // In "--fps 30" the 30 is stepped over, or it would be tested as a command name. In
          // "--fps=30" the name is shorter than the word, so nothing is skipped.
          ++i;
        }
        continue;
      }
      if (const auto near = nearestName(name, optionNames(*current))) {
        lines.push_back("'" + name + "' is not an option" + where + "; did you mean '" + *near +
                        "'?");
      }
      continue;
    }
    if (word.rfind('-', 0) == 0) {
      continue; // a short option or a negative number
    }
    const std::vector<std::string> commands = subcommandNames(*current);
    if (std::find(commands.begin(), commands.end(), word) != commands.end()) {
      // From here on, words are checked against this command's own options and subcommands.
      current = current->get_subcommand(word);
      where = " of " + word;
      continue;
    }
    // A bare word is known to be wrong only where commands exist and no positional could take it.
    if (!commands.empty() && !takesPositionals(*current)) {
      if (const auto near = nearestName(word, commands)) {
        lines.push_back("'" + word + "' is not a command" + where + "; did you mean '" + *near +
                        "'?");
      } else {
        std::string list;
        for (const std::string &command : commands) {
          list += (list.empty() ? "" : ", ") + command;
        }
        lines.push_back("'" + word + "' is not a command" + where + "; the commands are " + list);
      }
      break; // what follows belongs to a command that is not there
    }
  }
  return lines;
}

} // namespace vq::host
