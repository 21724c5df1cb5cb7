#include "host/render/settings_commands.h"

#include <ini.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/common/host_error.h"
#include "host/common/scratch_folder.h"
#include "host/input/audio_decoder.h"
#include "settings/settings_table.h"

namespace vq::host {
namespace {

struct SectionReader {
  std::string section;
  std::vector<std::pair<std::string, std::string>> values;
};

int collectKey(void *user, const char *section, const char *name, const char *value) {
  auto *const reader = static_cast<SectionReader *>(user);
  if (section != nullptr && reader->section == section && name != nullptr) {
    reader->values.emplace_back(name, value != nullptr ? value : "");
  }
  return 1; // keep going
}

} // namespace

std::vector<std::pair<std::string, std::string>> sectionValues(const std::string &path,
                                                               const std::string &section) {
  SectionReader reader{section, {}};
  ini_parse(path.c_str(), collectKey, &reader);
  return reader.values;
}

std::vector<std::pair<std::string, std::string>> loadedSettings(const LoadedModule &module,
                                                                const std::string &profile) {
  if (const std::string reason = notARegularFile(profile); !reason.empty()) {
    throw UsageError("settings show: the profile '" + profile + "' cannot be read: " + reason);
  }
  module.loadSettings(profile);
  return currentSettings(module);
}

std::vector<std::pair<std::string, std::string>> currentSettings(const LoadedModule &module) {
  // The module writes a profile that does not exist yet, in a folder only we can get at.
  const ScratchFolder scratch("velquorandine-settings");
  const std::string saved = scratch.file("saved.ini");
  module.saveSettings(saved);
  SectionReader reader{module.descriptor().displayName, {}};
  const int parsed = ini_parse(saved.c_str(), collectKey, &reader);
  if (parsed < 0) {
    throw HostError("the module saved no settings (its saveSettings wrote no file)");
  }
  if (parsed > 0) {
    throw HostError("the module's saved settings do not read back: line " + std::to_string(parsed) +
                    " is not INI");
  }
  std::vector<std::pair<std::string, std::string>> settings;
  for (const SettingRow &row : kSettingsTable) {
    const auto found = std::find_if(reader.values.rbegin(), reader.values.rend(),
                                    [&row](const auto &pair) { return pair.first == row.key; });
    if (found == reader.values.rend()) {
      throw HostError(std::string("the module saved no value for '") + row.key + "' in section [" +
                      reader.section + "]");
    }
    settings.emplace_back(row.key, found->second);
  }
  return settings;
}

void initProfile(const LoadedModule &module, const std::string &path, bool overwrite) {
  std::error_code error;
  if (std::filesystem::exists(path, error) && !overwrite) {
    throw UsageError("settings init: '" + path +
                     "' exists already; add --force to write the "
                     "defaults into it");
  }
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
    throw UsageError("settings init: the folder '" + parent.string() + "' does not exist");
  }
  saveProfileChecked(module, path);
}

void saveProfileChecked(const LoadedModule &module, const std::string &path) {
  const std::vector<std::pair<std::string, std::string>> saved = currentSettings(module);
  module.saveSettings(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw HostError("the module wrote no profile to '" + path + "'");
  }
  module.loadSettings(path);
  if (currentSettings(module) != saved) {
    throw HostError("the profile '" + path +
                    "' could not be written: it does not hold the settings saved into it (a file "
                    "or folder we may not write, a full disk, a file size limit?)");
  }
}

} // namespace vq::host
