#include "host/cli/suggestions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace vq::host {
namespace {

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

// How many positional words `app` takes in all (a list takes any number).
size_t positionalRoom(CLI::App &app) {
  size_t room = 0;
  for (const CLI::Option *option :
       app.get_options([](CLI::Option *candidate) { return candidate->get_positional(); })) {
    const int most = option->get_items_expected_max();
    if (most >= CLI::detail::expected_max_vector_size) {
      return SIZE_MAX;
    }
    room += static_cast<size_t>(std::max(most, 0));
  }
  return room;
}

// A word that reads as the name of a file to write: it has an extension or ends in a slash.
bool looksLikeOutputName(const std::string &word) {
  const size_t dot = word.rfind('.');
  const size_t slash = word.rfind('/');
  return (!word.empty() && word.back() == '/') ||
         (dot != std::string::npos && dot + 1 < word.size() &&
          (slash == std::string::npos || dot > slash + 1));
}

// Whether `arguments` give -o (as -o X, -oX, --output X or --output=X) anywhere.
bool givesOutput(const std::vector<std::string> &arguments) {
  for (const std::string &word : arguments) {
    if (word == "--") {
      break;
    }
    if (word.rfind("-o", 0) == 0 || word == "--output" || word.rfind("--output=", 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string quoted(const std::string &word) { return "'" + word + "'"; }

// The line for a name that `app` does not know as an option.
std::string unknownOption(CLI::App &app, const std::string &name, const std::string &where) {
  if (const auto near = nearestName(name, optionNames(app))) {
    return quoted(name) + " is not an option" + where + "; did you mean " + quoted(*near) + "?";
  }
  const std::string help = app.get_parent() == nullptr ? "--help" : app.get_name() + " --help";
  return quoted(name) + " is not an option" + where + " (" + help + " lists them)";
}

// The line for a command name that `app` does not have.
std::string unknownCommand(CLI::App &app, const std::string &word, const std::string &where) {
  const std::vector<std::string> commands = subcommandNames(app);
  if (const auto near = nearestName(word, commands)) {
    return quoted(word) + " is not a command" + where + "; did you mean " + quoted(*near) + "?";
  }
  std::string list;
  for (const std::string &command : commands) {
    list += (list.empty() ? "" : ", ") + command;
  }
  return quoted(word) + " is not a command" + where + "; the commands are " + list;
}

// The line for a positional word beyond those `app` takes.
std::string unexpectedWord(CLI::App &app, const std::string &word, size_t room, bool outputGiven) {
  std::string takes;
  for (const CLI::Option *option :
       app.get_options([](CLI::Option *candidate) { return candidate->get_positional(); })) {
    takes += (takes.empty() ? "" : " and ") + option->get_name();
  }
  std::string line = quoted(word) + " was not expected: " + app.get_name() + " takes ";
  line += room == 0 ? "no file names" : (room == 1 ? "one " : "") + takes + " only";
  if (!outputGiven && app.get_option_no_throw("-o") != nullptr && looksLikeOutputName(word)) {
    line += "; to write " + word + ", type -o " + word;
  }
  return line;
}

} // namespace

std::vector<std::string> suggestionsFor(CLI::App &app, const std::vector<std::string> &arguments) {
  std::vector<std::string> lines;
  CLI::App *current = &app;
  std::string where;
  size_t positionals = 0;
  bool onlyPositionals = false;
  const bool outputGiven = givesOutput(arguments);
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &word = arguments[i];
    const bool isOption = !onlyPositionals && word.size() > 1 && word[0] == '-' &&
                          !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
    if (!onlyPositionals && word == "--") {
      onlyPositionals = true;
      continue;
    }
    if (isOption) {
      const bool isLong = word.rfind("--", 0) == 0;
      // A short option's value may follow its letter at once (-oout.mp4).
      const std::string name = isLong ? word.substr(0, word.find('=')) : word.substr(0, 2);
      const bool valueAttached = isLong ? name.size() != word.size() : word.size() > 2;
      CLI::Option *option = current->get_option_no_throw(name);
      if (option == nullptr) {
        lines.push_back(unknownOption(*current, name, where));
        // Its value, if the option meant takes one, is the next word: not a file name.
        if (const auto near = nearestName(name, optionNames(*current))) {
          option = current->get_option_no_throw(*near);
        }
      }
      // The value of an option that takes one, given as the next word, is no positional.
      if (option != nullptr && option->get_expected_min() > 0 && !valueAttached) {
        ++i;
      }
      continue;
    }
    const std::vector<std::string> commands = subcommandNames(*current);
    if (!onlyPositionals && positionals == 0 &&
        std::find(commands.begin(), commands.end(), word) != commands.end()) {
      current = current->get_subcommand(word);
      where = " of " + word;
      continue;
    }
    const size_t room = positionalRoom(*current);
    if (room == 0 && !commands.empty()) {
      lines.push_back(unknownCommand(*current, word, where));
      break; // what follows belongs to a command that is not there
    }
    if (++positionals > room) {
      lines.push_back(unexpectedWord(*current, word, room, outputGiven));
    }
  }
  return lines;
}

} // namespace vq::host
