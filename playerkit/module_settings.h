// The module's settings as every front end hands them to it: through profiles the module loads,
// the only way a player can. A front end loads the user's profile, has the module take values
// of its own on top (the command line's --set, the element's properties, a key that switches a
// setting) through a profile written into a private folder, and reads back what the module then
// holds through the module's own save.
//
// After a load while frames are being drawn, the front end calls rebuildColours
// (colour_rebuild.h) so that the new colours show from the next frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "playerkit/module_loader.h"

namespace vq::host {

// Settings by key and value text, as a profile holds them: {"MinHue", "2.5"}.
using SettingValues = std::vector<std::pair<std::string, std::string>>;

// The row of kSettingsTable that `key` names, in any case the module accepts; -1 for none.
int settingRow(const std::string &key);

// Key and value text of every setting the module holds now, in the order of the settings table
// (settings/settings_table.h), as the module's saveSettings writes them into a private folder.
// Throws a HostError if the module does not write all seven back.
SettingValues currentSettings(const LoadedModule &module);

// Why a save of the module's settings into `path` would fail, in words for a message (no room, no
// permission, a folder that is not there ...), found by trying a file of about a profile's size
// there; empty when nothing is found. The module's saveSettings reports no failure of its own.
std::string whySaveFails(const std::string &path);

// Has the module load the profile at `path` and returns, in the words every front end uses, why
// a file that is there was not read (too large for a settings file, another user's link in a
// shared folder: the module then holds its defaults); empty when it was read or is missing.
std::string loadProfileInto(const LoadedModule &module, const std::string &path);

// Has the module load its defaults: a profile that does not exist, in a private folder.
void loadDefaultSettings(const LoadedModule &module);

// Has the module load `profile` (if not empty), then, if there are `overrides`, a profile
// written into a private folder holding what the module then holds with the overrides in place
// (the last of a key wins). The values are the module's to read and clamp; a key that names no
// setting throws a UsageError.
void applyModuleSettings(const LoadedModule &module, const std::string &profile,
                         const SettingValues &overrides);

} // namespace vq::host
