// The user's own profile: the one file of settings that every program hosting the module reads
// when it is given no other, $XDG_CONFIG_HOME/velquorandine/velquorandine.ini, or
// ~/.config/velquorandine/velquorandine.ini where XDG_CONFIG_HOME is unset, empty or not an
// absolute path (the XDG base directory rules ignore a relative one).
#pragma once

#include <string>

namespace vq::host {

// The user's profile path from the environment; empty when neither XDG_CONFIG_HOME nor HOME
// names an absolute folder.
std::string userProfilePath();

// Makes the missing folders above `profile`, for a program about to write it, each open to this
// user only (mode 0700, as the XDG base directory rules ask of a folder they make); folders that
// exist keep their modes. Throws a HostError naming the folder that cannot be made.
void makeProfileFolder(const std::string &profile);

} // namespace vq::host
