// Checking setting values as a profile or the command line gives them, against the settings
// table: every key must be one of the module's, every value a number of its kind, whole within
// what the module reads of it, and inside the range the module's loading keeps.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vq::host {

using SettingValues = std::vector<std::pair<std::string, std::string>>;

// One message per problem, each naming the key: "unknown key 'Enhanse'", "Enhance: 'yes' is not a
// whole number", "MaxHue: 9 is out of range; the module uses 6". Values are judged together, as
// loading does (MinHue is held to MaxHue); a key given twice counts with its last value.
std::vector<std::string> settingProblems(const SettingValues &values);

// "KEY=VALUE" -> the pair. Throws a UsageError naming --set when there is no '='.
std::pair<std::string, std::string> splitSetting(const std::string &text);

} // namespace vq::host
