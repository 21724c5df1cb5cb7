/*
 * Gives a module its settings for a render from a profile and KEY=VALUE overrides. The overrides
 * are checked together before any of them reaches the module. Its current settings are then read
 * back, the overrides laid over them, and the result loaded as one more profile. The two checking
 * functions need no module and keep no state.
 */
#include "host/render/module_settings.h"

#include <fstream>

#include "host/common/program_name.h"
#include "host/common/scratch_folder.h"
#include "host/common/terminal_text.h"
#include "host/render/setting_values.h"
#include "host/render/settings_commands.h"
#include "playerkit/host_error.h"
#include "settings/settings_table.h"

namespace vq::host {

void checkSettingOverrides(const std::vector<std::string> &overrides) {
  SettingValues values;
  for (const std::string &text : overrides) {
    values.push_back(splitSetting(text));
  }
  const std::vector<std::string> problems = settingProblems(values);
  if (!problems.empty()) {
    throw UsageError("--set: " + problems.front());
  }
}

void warnAboutSettingOverrides(const std::vector<std::string> &overrides) {
  SettingValues values;
  for (const std::string &text : overrides) {
    values.push_back(splitSetting(text));
  }
  for (const std::string &note : settingNotes(values)) {
    say(std::string(kProgram) + ": warning: --set: " + note);
  }
}

void applyModuleSettings(const LoadedModule &module, const std::string &profile,
                         const std::vector<std::string> &overrides) {
  if (!profile.empty()) {
    module.loadSettings(profile);
  }
  if (overrides.empty()) {
    return;
  }
  checkSettingOverrides(overrides);
  // Read only after the profile has loaded, so keys without an override keep the profile's values
  // through the second load.
  SettingValues settings = currentSettings(module);
  for (const std::string &text : overrides) {
    const auto [key, value] = splitSetting(text);
    const char *const name = kSettingsTable[settingRow(key)].key; // checked above
    for (auto &[saved, current] : settings) {
      if (saved == name) {
        current = value;
      }
    }
  }
  const ScratchFolder scratch("velquorandine-set");
  const std::string path = scratch.createFile("settings.ini");
  {
    // The block destroys, and so closes, the stream before the module opens the file.
    std::ofstream out(path);
    out << '[' << module.descriptor().displayName << "]\n";
    for (const auto &[key, value] : settings) {
      out << key << '=' << value << '\n';
    }
    // Flushing here brings a full disk to light; a failure in the destructor would go unnoticed.
    if (!out.flush()) {
      throw HostError("cannot write the settings for the module to '" + path + "'");
    }
  }
  module.loadSettings(path);
}

} // namespace vq::host
