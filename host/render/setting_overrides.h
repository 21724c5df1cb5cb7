// The command line's --set KEY=VALUE: checked and warned about as the module will take the
// values, then handed to the module through the player kit (playerkit/module_settings.h).
#pragma once

#include <string>
#include <vector>

#include "playerkit/module_settings.h"

namespace vq::host {

// "KEY=VALUE" texts -> their keys and values. Throws a UsageError naming --set for a text that
// is not KEY=VALUE.
SettingValues splitSettings(const std::vector<std::string> &overrides);

// Throws a UsageError naming --set for a value that settingProblems finds fault with.
void checkSettingOverrides(const std::vector<std::string> &overrides);

// Prints a warning for each --set value that the module takes in a way that may surprise
// (settingNotes).
void warnAboutSettingOverrides(const std::vector<std::string> &overrides);

} // namespace vq::host
