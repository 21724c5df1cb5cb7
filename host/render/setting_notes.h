// What each of the seven settings means and which values loading keeps, in words: for the
// comment lines of a profile that `settings init` writes and for the messages about a value out
// of range. The ranges are made from the bounds loading clamps to (settings/clamp.h).
#pragma once

#include <string>

namespace vq::host {

// What the setting of row `row` of kSettingsTable does, in a few words.
std::string settingMeaning(int row);

// The values loading keeps for it, as "0.0 to 1.0".
std::string settingRange(int row);

// The comment line a profile holds above the setting's line: "; KEY: MEANING; RANGE" (the range
// of a real-valued setting; an on/off one's meaning names its values). Loading
// reads it as an entry without '=' whose name is no key, so it changes nothing.
std::string settingComment(int row);

} // namespace vq::host
