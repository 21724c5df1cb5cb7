// What is wrong with setting values, as a profile or the command line gives them, judged by what
// the module's own loading makes of them (settings/profile_report.h): so `settings show`,
// `render --profile`, `play --profile` and --set all say what loadSettings does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "playerkit/module_settings.h"
#include "settings/profile_report.h"

namespace vq::host {

// One message per problem of a profile, in the order of its lines, each starting with the line
// it is about ("line 3: "): a profile without the module's section, later sections of its name
// (never read), unknown keys, keys given again (only the first is read), keys without '=',
// values longer than the module reads of them, values that are not numbers of their kind, and
// values out of range. A message about a value says what the module uses instead.
std::vector<std::string> profileProblems(const ProfileReport &report);

// Prints "velquorandine-preview: warning: PATH: PROBLEM" on standard error for each problem of
// the profile at `path`, and for a file that exists but is not read, why (notReadWarning).
void warnAboutProfile(const std::string &path);
// Only the warning for a profile that exists but is not read (too large, a link not followed).
void warnIfProfileNotRead(const std::string &path);

// One message per problem of --set values (KEY and VALUE), each naming the key: "unknown key
// 'Enhanse'; did you mean 'Enhance'?", "Enhance: 'yes' is not a whole number; the module uses
// 0", "MaxHue: 9 is out of range (at most 6); the module uses 6.000000". Keys are taken in any case
// the module accepts; the last value of a key counts, and the values are judged together, as
// loading judges them (MinHue is held to MaxHue).
std::vector<std::string> settingProblems(const SettingValues &values);

// What the module does with --set values that are no fault but may surprise: a MaxHue below
// MinHue lowers MinHue with it. One message each, naming the key.
std::vector<std::string> settingNotes(const SettingValues &values);

// "KEY=VALUE" -> the pair. Throws a UsageError naming --set when there is no '=' or no key.
std::pair<std::string, std::string> splitSetting(const std::string &text);

} // namespace vq::host
