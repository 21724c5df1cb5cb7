#include "host/render/setting_values.h"

#include <map>
#include <regex>

#include "host/common/host_error.h"
#include "settings/clamp.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/settings_table.h"

namespace vq::host {
namespace {

const SettingRow *rowOf(const std::string &key) {
  for (const SettingRow &row : kSettingsTable) {
    if (key == row.key) {
      return &row;
    }
  }
  return nullptr;
}

bool isNumber(const std::string &text, SettingKind kind) {
  static const std::regex integer(R"(\s*[+-]?[0-9]+\s*)");
  static const std::regex real(R"(\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eEdD][+-]?[0-9]+)?\s*)");
  return std::regex_match(text, kind == SettingKind::Integer ? integer : real);
}

std::string valueText(const Settings &settings, const SettingRow &row) {
  return row.kind == SettingKind::Integer
             ? formatInteger(settings.*row.integerField)
             : formatFixed(static_cast<double>(settings.*row.realField));
}

} // namespace

std::vector<std::string> settingProblems(const SettingValues &values) {
  std::vector<std::string> problems;
  std::map<std::string, std::string> last;
  for (const auto &[key, value] : values) {
    if (rowOf(key) == nullptr) {
      std::string known;
      for (const SettingRow &row : kSettingsTable) {
        known += (known.empty() ? "" : ", ") + std::string(row.key);
      }
      problems.push_back("unknown key '" + key + "' (the keys are " + known + ")");
    } else {
      last[key] = value;
    }
  }

  // The values as loading reads them, before and after its clamps.
  Settings read = kDefaultSettings;
  std::map<std::string, bool> usable;
  for (const auto &[key, value] : last) {
    const SettingRow *const found = rowOf(key);
    if (found == nullptr) {
      continue;
    }
    const SettingRow &row = *found;
    const bool integer = row.kind == SettingKind::Integer;
    if (!isNumber(value, row.kind)) {
      problems.push_back(key + ": '" + value + "' is not " +
                         (integer ? "a whole number" : "a number"));
      continue;
    }
    if (value.size() + 1 > row.readLimit) {
      problems.push_back(key + ": '" + value + "' is longer than the " +
                         std::to_string(row.readLimit - 1) + " characters the module reads of it");
      continue;
    }
    if (integer) {
      read.*row.integerField = parseInteger(value);
    } else {
      read.*row.realField = parseFloat(value);
    }
    usable[key] = true;
  }
  Settings clamped = read;
  clampSettings(clamped);
  for (const SettingRow &row : kSettingsTable) {
    if (usable.count(row.key) != 0 && valueText(read, row) != valueText(clamped, row)) {
      problems.push_back(std::string(row.key) + ": " + last[row.key] +
                         " is out of range; the module uses " + valueText(clamped, row));
    }
  }
  return problems;
}

std::pair<std::string, std::string> splitSetting(const std::string &text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--set: '" + text + "' is not KEY=VALUE (e.g. --set Enhance=1)");
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

} // namespace vq::host
