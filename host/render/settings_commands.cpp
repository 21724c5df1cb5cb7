/*
 * Loads, creates and saves profiles by way of the module, and takes what the module reads back
 * from a file as the measure of what that file holds. A new profile is made in two passes:
 * commented text first, then the module's own save, which is loaded again and compared. The
 * settings live in the module, so a load here changes what later calls see.
 */
#include "host/render/settings_commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/render/setting_notes.h"
#include "playerkit/host_error.h"
#include "safefile/file_kind.h"
#include "safefile/replacing_file.h"
#include "settings/profile.h"
#include "settings/profile_file.h"
#include "settings/profile_report.h"
#include "settings/settings_table.h"

namespace vq::host {
std::vector<std::pair<std::string, std::string>> loadedSettings(const LoadedModule &module,
                                                                const std::string &profile) {
  // The load below hands back no result, so an unreadable path has to be caught before it.
  if (const std::string reason = safefile::notARegularFile(profile); !reason.empty()) {
    throw UsageError("settings show: the profile '" + profile + "' cannot be read: " + reason);
  }
  module.loadSettings(profile);
  return currentSettings(module);
}

void initProfile(const LoadedModule &module, const std::string &path, bool overwrite) {
  std::error_code error;
  if (std::filesystem::exists(path, error) && !overwrite) {
    throw UsageError("settings init: '" + path +
                     "' exists already; add --force to write the "
                     "defaults into it");
  }
  const auto parent = std::filesystem::path(path).parent_path();
  // A bare name such as "my.ini" has an empty parent, meaning the current folder, which
  // is_directory would reject.
  if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
    throw UsageError("settings init: the folder '" + parent.string() + "' does not exist");
  }
  // This must come before the save: once the file exists, it returns without adding comments.
  writeCommentedProfile(module, path);
  saveProfileChecked(module, path);
}

// Lines end as the module's save ends them in a new file: CR LF.
constexpr const char *kNewLine = "\r\n";

void writeCommentedProfile(const LoadedModule &module, const std::string &path) {
  const std::vector<std::pair<std::string, std::string>> values = currentSettings(module);
  std::string text = std::string("[") + kModuleName + "]" + kNewLine;
  // Pairs comment i with value i, so currentSettings must return kSettingsCount entries in the
  // table's order.
  for (int i = 0; i < kSettingsCount; ++i) {
    text += settingComment(i) + kNewLine + values[static_cast<size_t>(i)].first + "=" +
            values[static_cast<size_t>(i)].second + kNewLine;
  }
  ProfileFileUpdate update;
  // A failed open does not return here but goes on to replace, whose failure is thrown.
  if (update.open(path.c_str()) && update.exists()) {
    return; // the module's save keeps the other sections and keys of a file that is there
  }
  if (!update.replace(text)) {
    const std::string why = safefile::whyReplaceFails(path, text.size());
    throw HostError("the profile '" + path + "' could not be written" +
                    (why.empty() ? std::string() : ": " + why));
  }
}

void saveProfileChecked(const LoadedModule &module, const std::string &path) {
  // Taken before the load below overwrites the module's settings; taken later, the file would be
  // compared with itself.
  const std::vector<std::pair<std::string, std::string>> saved = currentSettings(module);
  module.saveSettings(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw HostError("the module wrote no profile to '" + path + "'");
  }
  module.loadSettings(path);
  // If Enhance=1 was saved but the file still says 0, the reloaded pairs differ and the refused
  // save shows.
  if (currentSettings(module) != saved) {
    const std::string why = whySaveFails(path);
    throw HostError(
        "the profile '" + path + "' could not be written: " +
        (why.empty() ? std::string("it does not hold the settings saved into it") : why));
  }
}

} // namespace vq::host
