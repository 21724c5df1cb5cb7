#include "audacious/user_profile.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace vq::audacious {

UserProfile::UserProfile(const host::LoadedModule &module, std::string path)
    : module_(module), path_(std::move(path)) {
  load();
}

void UserProfile::load() {
  // The stamp first: a change made while the module reads shows as one more change.
  stamp_ = host::stampOf(path_);
  if (stamp_.exists) {
    module_.loadSettings(path_);
  } else {
    // No file (or a FIFO, a folder, a device, which the module must not open): the defaults,
    // which the module loads from a path that names no file.
    module_.loadSettings("");
  }
  // A frame of no pixels draws nothing but has the module build its palette and peaks afresh.
  static const std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> kSilence{};
  uint32_t nothing = 0;
  module_.render(&nothing, 0, 0, 0, kSilence.data());
}

bool UserProfile::reloadIfChanged() {
  if (host::stampOf(path_) == stamp_) {
    return false;
  }
  load();
  return true;
}

} // namespace vq::audacious
