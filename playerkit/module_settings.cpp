/*
 * Reads the module's settings back and changes them by way of profiles in scratch folders, which
 * are removed when each call ends. currentSettings has the module save and parses the result;
 * applyModuleSettings replaces values in that full list and has the module load it again. Both
 * depend on the list matching kSettingsTable row for row, so that a number from settingRow is also
 * an index into the list.
 */
#include "playerkit/module_settings.h"

#include <fstream>

#include "playerkit/host_error.h"
#include "playerkit/scratch_folder.h"
#include "safefile/replacing_file.h"
#include "settings/ini_text.h"
#include "settings/profile.h"
#include "settings/profile_report.h"
#include "settings/settings_table.h"

namespace vq::host {
namespace {

// About the size of a profile the module saves, for finding why a save wrote nothing.
constexpr size_t kProfileProbeBytes = 256;

} // namespace

std::string whySaveFails(const std::string &path) {
  return safefile::whyReplaceFails(path, kProfileProbeBytes);
}

int settingRow(const std::string &key) {
  for (int i = 0; i < kSettingsCount; ++i) {
    if (ini::sameName(key, kSettingsTable[i].key)) {
      return i;
    }
  }
  return -1;
}

SettingValues currentSettings(const LoadedModule &module) {
  // The module writes a profile that does not exist yet, in a folder only we can get at, and it
  // is read back by the module's own rules.
  const ScratchFolder scratch("velquorandine-settings");
  const std::string saved = scratch.file("saved.ini");
  module.saveSettings(saved);
  const ProfileReport report = reportProfile(saved.c_str());
  // saveSettings returns no result, so a failed save shows only as an unreadable file; the cause
  // is then probed while the scratch folder still exists.
  if (!report.readable) {
    const std::string why = whySaveFails(saved);
    throw HostError("the module saved no settings: " +
                    (why.empty() ? std::string("its saveSettings wrote no file") : why));
  }
  SettingValues settings;
  for (int i = 0; i < kSettingsCount; ++i) {
    const int entry = report.settings[i].entry;
    // Refusing a gap keeps the list aligned with the table; skipping the setting would shift the
    // later rows.
    if (entry < 0) {
      throw HostError(std::string("the module saved no value for '") + kSettingsTable[i].key +
                      "' in section [" + kModuleName + "]");
    }
    settings.emplace_back(kSettingsTable[i].key, report.entries[static_cast<size_t>(entry)].value);
  }
  return settings;
}

std::string loadProfileInto(const LoadedModule &module, const std::string &path) {
  module.loadSettings(path);
  // The load gives no result, so the same file is examined separately for a reason.
  return notReadWarning(reportProfile(path.c_str()));
}

void loadDefaultSettings(const LoadedModule &module) {
  const ScratchFolder scratch("velquorandine-defaults");
  // file() only builds a path, so in this new, empty folder the load finds no profile.
  module.loadSettings(scratch.file("defaults.ini"));
}

void applyModuleSettings(const LoadedModule &module, const std::string &profile,
                         const SettingValues &overrides) {
  if (!profile.empty()) {
    module.loadSettings(profile);
  }
  if (overrides.empty()) {
    return;
  }
  // Read after the profile is loaded, so that settings without an override keep the profile's
  // values in the file written below.
  SettingValues settings = currentSettings(module);
  // A bad key or value throws before the second load, leaving the module with `profile` applied
  // but none of the overrides.
  for (const auto &[key, value] : overrides) {
    const int row = settingRow(key);
    if (row < 0) {
      throw UsageError("'" + key + "' is no setting of the module");
    }
    if (!ini::canStore(kModuleName, kSettingsTable[row].key, value)) {
      throw UsageError(std::string(kSettingsTable[row].key) + ": '" + value +
                       "' cannot be held in a profile (a line break)");
    }
    settings[static_cast<size_t>(row)].second = value; // currentSettings is in the table's order
  }
  const ScratchFolder scratch("velquorandine-set");
  const std::string path = scratch.createFile("settings.ini");
  {
    // The enclosing block closes the stream before the module opens the file.
    std::ofstream out(path);
    out << '[' << module.descriptor().displayName << "]\n";
    for (const auto &[key, value] : settings) {
      out << key << '=' << value << '\n';
    }
    // Buffered writes may fail only here, as on a full disk; the stream's destructor would not
    // report it.
    if (!out.flush()) {
      throw HostError("cannot write the settings for the module to '" + path + "'");
    }
  }
  module.loadSettings(path);
}

} // namespace vq::host
