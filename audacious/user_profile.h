// The user's own profile, the one file of settings that every player hosting the module reads:
// $XDG_CONFIG_HOME/velquorandine/velquorandine.ini, or ~/.config/velquorandine/velquorandine.ini
// when XDG_CONFIG_HOME is unset, empty or not an absolute path.
//
// The module loads it, and loads it again when it changes on disk (its time, size or identity);
// while there is no such file, or it is not a regular file, the module holds its defaults. After
// each load the module is made to start its picture afresh, so that its palette takes the new
// colours at once rather than at the next change of the picture's height.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "playerkit/module_loader.h"

namespace vq::audacious {

// The user's profile path from the environment; empty when neither XDG_CONFIG_HOME nor HOME
// gives an absolute folder.
std::string userProfilePath();

class UserProfile {
public:
  // Keeps `module`, which must outlive this, and has it load `path` (or its defaults).
  UserProfile(const host::LoadedModule &module, std::string path);

  const std::string &path() const { return path_; }

  // Loads the profile again if it changed since the last load; true if the module's settings
  // were loaded afresh (also when the file went away: the module then holds its defaults).
  bool reloadIfChanged();

private:
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Stamp &) const = default;
  };
  static Stamp stampOf(const std::string &path);
  void load();

  const host::LoadedModule &module_;
  std::string path_;
  Stamp stamp_;
};

} // namespace vq::audacious
