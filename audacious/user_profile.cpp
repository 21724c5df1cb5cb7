#include "audacious/user_profile.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "host/common/scratch_folder.h"

namespace vq::audacious {
namespace {

constexpr const char *kProfileFromConfig = "/velquorandine/velquorandine.ini";

bool absolute(const char *folder) { return folder != nullptr && folder[0] == '/'; }

} // namespace

std::string userProfilePath() {
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); absolute(config)) {
    return std::string(config) + kProfileFromConfig;
  }
  if (const char *home = std::getenv("HOME"); absolute(home)) {
    return std::string(home) + "/.config" + kProfileFromConfig;
  }
  return {};
}

UserProfile::UserProfile(const host::LoadedModule &module, std::string path)
    : module_(module), path_(std::move(path)) {
  load();
}

UserProfile::Stamp UserProfile::stampOf(const std::string &path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Stamp{};
  }
  constexpr int64_t kNsPerSecond = 1000000000;
  return Stamp{true, info.st_dev, info.st_ino, info.st_size,
               static_cast<int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec};
}

void UserProfile::load() {
  // The stamp first: a change made while the module reads shows as one more change.
  stamp_ = stampOf(path_);
  if (stamp_.exists) {
    module_.loadSettings(path_);
  } else {
    // No file (or a FIFO, a folder, a device, which the module must not open): the defaults,
    // from a file that does not exist.
    const host::ScratchFolder scratch("velquorandine-audacious");
    module_.loadSettings(scratch.file("defaults.ini"));
  }
  // A frame of no pixels draws nothing but has the module build its palette and peaks afresh.
  static const std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> kSilence{};
  uint32_t nothing = 0;
  module_.render(&nothing, 0, 0, 0, kSilence.data());
}

bool UserProfile::reloadIfChanged() {
  if (stampOf(path_) == stamp_) {
    return false;
  }
  load();
  return true;
}

} // namespace vq::audacious
