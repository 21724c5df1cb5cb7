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

#include "host/module_loader.h"

namespace vq::host {

// The seven profile keys, in the module's order.
inline constexpr const char *kSettingKeys[] = {"Inverted", "Enhance",    "ColouredHighs", "MinHue",
                                               "MaxHue",   "Brightness", "Saturation"};

// Key and value text of every setting the module holds after loading `profile` (which must
// exist). Throws a HostError if the module does not write all seven back.
std::vector<std::pair<std::string, std::string>> loadedSettings(const LoadedModule &module,
                                                                const std::string &profile);

// Writes the module's current settings (in a fresh process: the defaults) to a new profile at
// `path`. An existing file is only written with `overwrite`; then its other sections and keys
// stay. Throws a HostError if the file is not there afterwards.
void initProfile(const LoadedModule &module, const std::string &path, bool overwrite);

} // namespace vq::host
