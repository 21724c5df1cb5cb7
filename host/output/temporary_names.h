// The temporary files of the host's outputs, and what a killed render leaves of them.
//
// Every output is written under a temporary name of its own pattern beside its final name,
// ".NAME.vq-XXXXXX.EXT" (NAME.EXT the final name, XXXXXX random), created with O_EXCL and held
// under an exclusive flock for as long as the render has it open. A render killed outright
// (SIGKILL, a power cut) leaves such files behind; the next render into that folder removes
// those that are of the pattern, regular files of this user, and not locked by a render still
// running. Nothing else is touched.
#pragma once

#include <string>

namespace vq::host {

// The temporary name pattern for `path` (for mkostemps: the X's are 6 before the suffix), and
// the length of that suffix.
std::string temporaryPattern(const std::string &path, int &suffixLength);

// Whether `name` (a file name without folder) is of the pattern.
bool isTemporaryName(const std::string &name);

// Takes the exclusive lock on a temporary file just made as `path`: true if it is ours (locked,
// and the name still leads to it), false if another render's clean-up took it meanwhile.
bool lockTemporary(int fd, const std::string &path);

// Removes the leftovers of killed renders from `folder` (empty: the current folder). Returns how
// many it removed.
int removeStaleTemporaries(const std::string &folder);

} // namespace vq::host
