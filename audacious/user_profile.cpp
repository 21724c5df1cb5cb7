#include "audacious/user_profile.h"

#include <utility>

#include "playerkit/colour_rebuild.h"
#include "playerkit/module_settings.h"

namespace vq::audacious {

UserProfile::UserProfile(const host::LoadedModule &module, std::string path)
    : module_(module), path_(std::move(path)) {
  load(0);
}

void UserProfile::load(int32_t width) {
  // The stamp first: a change made while the module reads shows as one more change.
  stamp_ = host::stampOf(path_);
  if (stamp_.exists) {
    host::loadProfileInto(module_, path_);
  } else {
    // No file (or a FIFO, a folder, a device, which the module must not open).
    host::loadDefaultSettings(module_);
  }
  host::rebuildColours(module_.descriptor(), width);
}

bool UserProfile::reloadIfChanged(int32_t width) {
  if (host::stampOf(path_) == stamp_) {
    return false;
  }
  load(width);
  return true;
}

} // namespace vq::audacious
