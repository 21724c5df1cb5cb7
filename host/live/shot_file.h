// Where a screenshot of the live window goes: a name of its own that no earlier file has.
#pragma once

#include <string>

namespace vq::host {

// Creates a new empty file in `folder` (which must exist) named after `stem` and the time
// shown, STEM_at_SECONDS.png with one decimal, or STEM_at_SECONDS_N.png (N = 2, 3, ...) when
// that name is taken, and returns its path. The file is made with O_EXCL, so nothing that is
// there, a file or a link, is ever written over. Throws a HostError if no name is free or the
// folder cannot be written.
std::string claimShotFile(const std::string &folder, const std::string &stem, double seconds);

} // namespace vq::host
