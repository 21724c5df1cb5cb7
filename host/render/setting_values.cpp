/*
 * Explains how loading treats a profile or a set of --set values, by comparing what was parsed
 * with what was loaded. Both routes end in a ProfileReport: a file is reported by its path, while
 * judge() writes the --set values into a small profile in memory and reports that. valueProblem
 * words the fault of a single value for either route. Messages for a file carry line numbers and
 * are sorted by them; a MinHue above MaxHue among --set values comes out of settingNotes, not
 * settingProblems.
 */
#include "host/render/setting_values.h"

#include <algorithm>
#include <optional>

#include "host/common/nearest_name.h"
#include "host/common/program_name.h"
#include "host/common/terminal_text.h"
#include "host/render/setting_notes.h"
#include "playerkit/host_error.h"
#include "playerkit/shown_text.h"
#include "settings/clamp.h"
#include "settings/ini_text.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/settings_table.h"

namespace vq::host {
namespace {

// Reads the field through the member pointer the row holds, so a parsed and a loaded value can be
// compared as text.
std::string valueText(const Settings &settings, const SettingRow &row) {
  return row.kind == SettingKind::Integer
             ? formatInteger(settings.*row.integerField)
             : formatFixed(static_cast<double>(settings.*row.realField));
}

// ASCII only, and so independent of the locale.
std::string lowerCase(std::string text) {
  for (char &c : text) {
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

std::string knownKeys() {
  std::string known;
  for (const SettingRow &row : kSettingsTable) {
    known += (known.empty() ? "" : ", ") + std::string(row.key);
  }
  return known;
}

std::string unknownKey(const std::string &name) {
  std::vector<std::string> keys;
  for (const SettingRow &row : kSettingsTable) {
    keys.push_back(lowerCase(row.key));
  }
  // Both sides are compared in lower case. The match goes back through settingRow for the table's
  // spelling, so settingRow has to find a key whatever its case: a -1 would index before the
  // table.
  if (const auto near = nearestName(lowerCase(name), keys)) {
    return "unknown key '" + name + "'; did you mean '" + kSettingsTable[settingRow(*near)].key +
           "'?";
  }
  return "unknown key '" + name + "' (the keys are " + knownKeys() + ")";
}

// A line that reads as an entry whose name starts with ';' or '#' is no key of ours, and is
// written to be read by people: a comment.
bool isComment(const std::string &name) {
  return !name.empty() && (name[0] == ';' || name[0] == '#');
}

// Whether loading lowered MinHue to MaxHue (its third step), and MinHue's value before that.
std::optional<float> minHueLowered(const ProfileReport &report) {
  // Repeats loading's lower bound, so the value returned is the one MinHue had just before it was
  // lowered. With MinHue 5 and MaxHue 2, loading keeps 2 and this returns 5.
  const float before = report.parsed.MinHue >= kLowestHue ? report.parsed.MinHue : kLowestHue;
  if (report.loaded.MinHue < before) {
    return before;
  }
  return std::nullopt;
}

// The message about MinHue and MaxHue when MaxHue lies below MinHue: on MinHue's line when the
// profile gives MinHue, else on MaxHue's.
std::optional<std::string> hueOrderProblem(const ProfileReport &report, int i,
                                           const std::string &written) {
  const int minRow = settingRow("MinHue");
  const std::optional<float> before = minHueLowered(report);
  if (!before) {
    return std::nullopt;
  }
  const std::string maxHue = formatFixed(static_cast<double>(report.loaded.MaxHue));
  if (i == minRow) {
    return "MinHue: " + written + " is above MaxHue, which it may not be; the module uses " +
           maxHue;
  }
  if (report.settings[minRow].entry < 0) {
    return "MaxHue: " + written + " lies below MinHue (" +
           formatFixed(static_cast<double>(*before)) + "); the module lowers MinHue to " + maxHue +
           " as well (MinHue is never above MaxHue)";
  }
  return std::nullopt;
}

// What is wrong with the value that loading parses for row `i`, if anything, and what the module
// uses instead.
std::optional<std::string> valueProblem(const ProfileReport &report, int i,
                                        const std::string &written) {
  const SettingRow &row = kSettingsTable[i];
  const ReportedSetting &setting = report.settings[i];
  const std::string uses = valueText(report.loaded, row);
  const std::string key = row.key;
  // Tested first, because the shortened text may still parse as a number, and the message would
  // then say nothing of the lost characters.
  if (setting.cut) {
    return key + ": '" + written + "' is longer than the " + std::to_string(row.readLimit - 1) +
           " characters the module reads of it; it reads '" + setting.text + "' and uses " + uses;
  }
  if (!setting.isNumber) {
    return key + ": '" + written + "' is not " +
           (row.kind == SettingKind::Integer ? "a whole number" : "a number") +
           "; the module uses " + uses;
  }
  if (row.key == std::string("MinHue") || row.key == std::string("MaxHue")) {
    if (std::optional<std::string> problem = hueOrderProblem(report, i, written)) {
      return problem;
    }
  }
  const bool lowered = row.key == std::string("MinHue") && minHueLowered(report);
  // Compared as printed text, so a difference too small to show in the message is not reported.
  if (valueText(report.parsed, row) != uses && !lowered) {
    return key + ": " + written + " is out of range (" + settingRange(i) + "); the module uses " +
           uses;
  }
  return std::nullopt;
}

} // namespace

// Gives each entry at most one message, from the first case that fits: unknown key, repeated key,
// no '=', bad value. An unreadable file gives an empty list; warnAboutProfile asks notReadWarning
// about the file separately.
std::vector<std::string> profileProblems(const ProfileReport &report) {
  if (!report.readable) {
    return {};
  }
  if (!report.sectionFound) {
    return {std::string("no [") + kModuleName +
            "] section (in any case of its letters): the module uses its defaults"};
  }
  std::vector<std::pair<size_t, std::string>> problems; // by line
  for (const ReportedEntry &entry : report.entries) {
    std::optional<std::string> problem;
    if (entry.row < 0 && isComment(entry.name)) {
      continue;
    }
    if (entry.row < 0) {
      problem = unknownKey(entry.name);
    } else if (!entry.read) {
      size_t first = 0;
      // Looks for the entry of the same row that loading did read, to name its line.
      for (const ReportedEntry &other : report.entries) {
        first = other.row == entry.row && other.read ? other.line : first;
      }
      problem = std::string(kSettingsTable[entry.row].key) +
                " again; the module reads only the first, on line " + std::to_string(first);
    } else if (!entry.hasValue) {
      problem = std::string(kSettingsTable[entry.row].key) +
                " has no '='; the module uses its default, " +
                valueText(report.loaded, kSettingsTable[entry.row]);
    } else {
      problem = valueProblem(report, entry.row, entry.value);
    }
    if (problem) {
      problems.emplace_back(entry.line, *problem);
    }
  }
  for (const size_t line : report.laterSections) {
    problems.emplace_back(line, std::string("another [") + kModuleName +
                                    "] section, which the module does not read (it reads only "
                                    "the first, on line " +
                                    std::to_string(report.sectionLine) + ")");
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> messages;
  // The problems quote the profile's own words (keys, values), shown escaped.
  for (const auto &[line, text] : problems) {
    messages.push_back("line " + std::to_string(line) + ": " + shownText(text));
  }
  // laterSections can list fewer sections than were counted: 12 counted and 10 listed adds "and 2
  // more". This message has no line, so it follows the sorted ones.
  if (report.laterSectionCount > report.laterSections.size()) {
    messages.push_back("and " +
                       std::to_string(report.laterSectionCount - report.laterSections.size()) +
                       " more such sections after those");
  }
  return messages;
}

void warnAboutProfile(const std::string &path) {
  const ProfileReport report = reportProfile(path.c_str());
  if (const std::string notRead = notReadWarning(report); !notRead.empty()) {
    say(std::string(kProgram) + ": warning: " + path + ": " + notRead);
  }
  for (const std::string &problem : profileProblems(report)) {
    say(std::string(kProgram) + ": warning: " + path + ": " + problem);
  }
}

void warnIfProfileNotRead(const std::string &path) {
  if (const std::string notRead = notReadWarning(reportProfile(path.c_str())); !notRead.empty()) {
    say(std::string(kProgram) + ": warning: " + path + ": " + notRead);
  }
}

namespace {

// What loading makes of --set values: the last value of each key, in a profile of their own.
struct JudgedValues {
  std::vector<std::string> problems;
  // By table row; empty when no usable value was given for the key.
  std::optional<std::string> last[kSettingsCount];
  ProfileReport report;
};

// Lets loading itself decide instead of repeating its rules: usable values are written as a
// profile and reported. Unknown keys and values a profile cannot hold become problems at once and
// stay out of that text.
JudgedValues judge(const SettingValues &values) {
  JudgedValues judged;
  for (const auto &[key, value] : values) {
    const int row = settingRow(key);
    if (row < 0) {
      judged.problems.push_back(unknownKey(key));
    } else if (!ini::canStore(kModuleName, kSettingsTable[row].key, value)) {
      judged.problems.push_back(std::string(kSettingsTable[row].key) + ": '" + value +
                                "' cannot be held in a profile (a line break)");
    } else {
      judged.last[row] = value;
    }
  }
  // Each key is written at most once, because loading reads only the first of a repeated key:
  // Enhance=0 then Enhance=1 writes just Enhance=1. Keys not given are left out and keep their
  // defaults.
  std::string text = std::string("[") + kModuleName + "]\n";
  for (int i = 0; i < kSettingsCount; ++i) {
    if (judged.last[i]) {
      text += std::string(kSettingsTable[i].key) + "=" + *judged.last[i] + "\n";
    }
  }
  judged.report = reportProfileBytes(text);
  return judged;
}

} // namespace

// Problems found by judge come first, in the order given, and those about values follow in table
// order. A caller that shows only the first therefore names an unknown key before an out-of-range
// value.
std::vector<std::string> settingProblems(const SettingValues &values) {
  JudgedValues judged = judge(values);
  for (int i = 0; i < kSettingsCount; ++i) {
    if (judged.last[i] && !hueOrderProblem(judged.report, i, *judged.last[i])) {
      if (const std::optional<std::string> problem =
              valueProblem(judged.report, i, *judged.last[i])) {
        judged.problems.push_back(*problem);
      }
    }
  }
  return judged.problems;
}

std::vector<std::string> settingNotes(const SettingValues &values) {
  const JudgedValues judged = judge(values);
  std::vector<std::string> notes;
  for (int i = 0; i < kSettingsCount; ++i) {
    if (judged.last[i]) {
      if (const std::optional<std::string> note =
              hueOrderProblem(judged.report, i, *judged.last[i])) {
        notes.push_back(*note);
      }
    }
  }
  return notes;
}

std::pair<std::string, std::string> splitSetting(const std::string &text) {
  // Only the first '=' splits: "A=b=c" gives "A" and "b=c", and "A=" gives an empty value, while
  // "=b" is refused for its missing key.
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--set: '" + text + "' is not KEY=VALUE (e.g. --set Enhance=1)");
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

} // namespace vq::host
