// The live window's settings profile: loaded through the module, watched on disk, and toggled
// from the keyboard so that the file always holds what is shown.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "playerkit/file_stamp.h"
#include "playerkit/module_loader.h"
#include "playerkit/scratch_folder.h"

namespace vq::host {

class LiveProfile {
public:
  // With a `path`, loads it through the module's loadSettings; a file that does not exist yet
  // is made first with the module's current settings (its saveSettings). Without one, the
  // profile is a private temporary file holding the module's defaults, removed at the end.
  // Throws a HostError if the module writes no file there.
  LiveProfile(const LoadedModule &module, const std::string &path);

  const std::string &path() const { return path_; }
  bool isPrivate() const { return scratch_ != nullptr; }
  // True once, when the file was just made by the constructor.
  bool wasCreated() const { return created_; }

  // Loads the profile again if its file changed on disk (its time, size or identity) since the
  // last load; true if it did. A file that is gone (an editor between removing and writing it)
  // is not loaded; the settings stay until it is back.
  bool reloadIfChanged();

  // Switches the integer setting `key` ("Enhance", "ColouredHighs", "Inverted") between 0 and
  // 1 (any non-zero value counts as on): reads what the module holds, has the module take the
  // switched value (applyModuleSettings), saves it into the profile through saveSettings and
  // loads the profile back. Returns the new value, 0 or 1. Throws a HostError when the profile is
  // gone or could not be written (saveProfileChecked); the module then holds what the file holds.
  int32_t toggle(const std::string &key);

private:
  void load();

  const LoadedModule &module_;
  std::unique_ptr<ScratchFolder> scratch_; // the private profile's folder, if any
  std::string path_;
  FileStamp stamp_;
  bool created_ = false;
};

} // namespace vq::host
