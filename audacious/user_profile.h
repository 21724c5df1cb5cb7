// The user's own profile (playerkit/user_profile.h names it), as the plugin reads it.
//
// The module loads it, and loads it again when it changes on disk (its time, size or identity);
// while there is no such file, or it is not a regular file, the module holds its defaults. After
// each load the module is made to rebuild its colours (playerkit/colour_rebuild.h), so that they
// show at once rather than at the next change of the picture's height.
#pragma once

#include <cstdint>
#include <string>

#include "playerkit/file_stamp.h"
#include "playerkit/module_loader.h"

namespace vq::audacious {

class UserProfile {
public:
  // Keeps `module`, which must outlive this, and has it load `path` (or its defaults).
  UserProfile(const host::LoadedModule &module, std::string path);

  const std::string &path() const { return path_; }

  // Loads the profile again if it changed since the last load; true if the module's settings
  // were loaded afresh (also when the file went away: the module then holds its defaults).
  // `width` is the width the module draws at, whose peak markers go on from where they are.
  bool reloadIfChanged(int32_t width);

private:
  void load(int32_t width);

  const host::LoadedModule &module_;
  std::string path_;
  host::FileStamp stamp_;
};

} // namespace vq::audacious
