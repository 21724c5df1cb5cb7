/*
 * Shows a profile's settings as a loaded module reports them, and creates new profiles through the
 * module. Both functions check the path first and throw UsageError for a bad one, then call the
 * module and judge the outcome by the file on disk, throwing HostError if it falls short. To read
 * settings back, ini_parse feeds collectKey, which fills a SectionReader that is then searched in
 * kSettingKeys order.
 */
#include "host/settings_commands.h"

#include <ini.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "host/host_error.h"
#include "host/scratch_folder.h"

namespace vq::host {
namespace {

struct SectionReader {
  std::string section;
  std::map<std::string, std::string> values;
};

int collectKey(void *user, const char *section, const char *name, const char *value) {
  auto *const reader = static_cast<SectionReader *>(user);
  if (section != nullptr && reader->section == section && name != nullptr) {
    // A key that occurs twice keeps its last value; a null value becomes empty text, so the key
    // still counts as found.
    reader->values[name] = value != nullptr ? value : "";
  }
  return 1; // keep going
}

} // namespace

std::vector<std::pair<std::string, std::string>> loadedSettings(const LoadedModule &module,
                                                                const std::string &profile) {
  std::error_code error;
  // The module answers a missing file with its defaults, which would otherwise be shown as this
  // profile's values.
  if (!std::filesystem::is_regular_file(profile, error)) {
    throw UsageError("settings show: the profile '" + profile + "' does not exist");
  }
  module.loadSettings(profile);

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
  for (const char *key : kSettingKeys) {
    const auto found = reader.values.find(key);
    if (found == reader.values.end()) {
      throw HostError(std::string("the module saved no value for '") + key + "' in section [" +
                      reader.section + "]");
    }
    settings.emplace_back(key, found->second);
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
  // A bare name such as "a.ini" has an empty parent and lands in the working directory.
  if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
    throw UsageError("settings init: the folder '" + parent.string() + "' does not exist");
  }
  module.saveSettings(path);
  if (!std::filesystem::is_regular_file(path, error)) {
    throw HostError("the module wrote no profile to '" + path + "'");
  }
}

} // namespace vq::host
