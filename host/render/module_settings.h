// The module's own settings for a render: a profile file, then any --set KEY=VALUE on top,
// handed to the module the only way a player can, through a profile it loads.
#pragma once

#include <string>
#include <vector>

#include "playerkit/module_loader.h"

namespace vq::host {

// Throws a UsageError naming --set for a value that settingProblems finds fault with.
void checkSettingOverrides(const std::vector<std::string> &overrides);

// Prints a warning for each --set value that the module takes in a way that may surprise
// (settingNotes).
void warnAboutSettingOverrides(const std::vector<std::string> &overrides);

// Has the module load `profile` (if not empty), then, if there are `overrides` ("KEY=VALUE"), a
// profile written into a private temporary folder that holds what the module then has with the
// overrides in place (the last of a key wins).
void applyModuleSettings(const LoadedModule &module, const std::string &profile,
                         const std::vector<std::string> &overrides);

} // namespace vq::host
