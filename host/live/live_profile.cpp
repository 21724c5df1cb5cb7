#include "host/live/live_profile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "host/render/settings_commands.h"
#include "playerkit/host_error.h"
#include "playerkit/module_settings.h"

namespace vq::host {

LiveProfile::LiveProfile(const LoadedModule &module, const std::string &path) : module_(module) {
  if (path.empty()) {
    scratch_ = std::make_unique<ScratchFolder>("velquorandine-play");
    path_ = scratch_->file("profile.ini");
  } else {
    path_ = path;
  }
  FileStamp stamp = stampOf(path_);
  if (!stamp.exists) {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0) {
      throw UsageError("--profile: '" + path_ + "' is not a regular file");
    }
    const auto parent = std::filesystem::path(path_).parent_path();
    std::error_code error;
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
      throw UsageError("--profile: the folder '" + parent.string() + "' does not exist");
    }
    initProfile(module_, path_, false);
    created_ = !isPrivate();
  }
  load();
}

void LiveProfile::load() {
  // The stamp first: a change made while the module reads shows as one more change.
  stamp_ = stampOf(path_);
  module_.loadSettings(path_);
}

bool LiveProfile::reloadIfChanged() {
  const FileStamp now = stampOf(path_);
  if (!now.exists || now == stamp_) {
    return false;
  }
  load();
  return true;
}

int32_t LiveProfile::toggle(const std::string &key) {
  // What the module holds now, in its own words (loadedSettings has it load the profile, which
  // is what it shows, and save a copy).
  if (!stampOf(path_).exists) {
    throw HostError("the profile '" + path_ + "' is gone");
  }
  int32_t value = 0;
  for (const auto &[name, text] : loadedSettings(module_, path_)) {
    if (name == key) {
      value = std::atoi(text.c_str()) != 0 ? 0 : 1;
    }
  }
  applyModuleSettings(module_, "", {{key, std::to_string(value)}});
  try {
    saveProfileChecked(module_, path_);
  } catch (const HostError &) {
    load(); // the module holds what the file holds, as shown
    throw;
  }
  load();
  return value;
}

} // namespace vq::host
