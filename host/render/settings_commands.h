// `settings show` and `settings init`: a profile file seen through the module.
//
// The module keeps its settings to itself; the only way out is its saveSettings callback. So
// `show` has the module load the profile, save what it then holds into a temporary file, and
// reads that back: the values printed are the module's own, after its clamps, in its own
// formatting.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "playerkit/module_loader.h"
#include "playerkit/module_settings.h"

namespace vq::host {

// Checks that `profile` is a regular file (else a UsageError saying what it is: missing, a
// folder, a FIFO, a device ...), has the module load it and returns currentSettings.
std::vector<std::pair<std::string, std::string>> loadedSettings(const LoadedModule &module,
                                                                const std::string &profile);

// Writes the module's current settings (in a fresh process: the defaults) to a new profile at
// `path`. An existing file is only written with `overwrite`; then its other sections and keys
// stay. Throws a HostError as saveProfileChecked does.
// A new profile gets a comment line above each key saying what it means and which values the
// module keeps (writeCommentedProfile).
void initProfile(const LoadedModule &module, const std::string &path, bool overwrite);

// Makes the profile at `path`, if there is none, holding the module's current settings as its
// save writes them, each below a comment line ("; KEY: meaning; range"), which loading reads
// as no key of ours. A file that is there is left alone. Throws a HostError when the file
// cannot be made.
void writeCommentedProfile(const LoadedModule &module, const std::string &path);

// Has the module save its current settings into the profile at `path` and checks that the file
// then holds them: the module reports no failure, so a save that the system refused shows only
// in the file. The check has the module load the file, so that afterwards it holds what the
// file holds whether the save landed or not. Throws a HostError, naming the profile, if it did
// not.
void saveProfileChecked(const LoadedModule &module, const std::string &path);

} // namespace vq::host
