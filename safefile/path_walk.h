// Finding the file a path names, one component at a time, by the system's rules for shared
// folders (POSIX).
//
// The path is walked one folder at a time; a link in the folder part or in the place of the file
// itself is followed (a relative target from the link's folder, ".." from the folder reached, at
// most 40 links in all), so that the file it leads to is the one read or replaced, or made where
// a link leads to a missing file. But as the system's rules for shared folders have it, even
// where those protections are switched off (Linux's protected_symlinks and protected_regular): in
// a sticky folder that everyone may write, a link, wherever it stands in the path, is followed
// only when it is ours or the folder owner's, and a file there is opened only when it is ours or
// the folder owner's. Every step after the walk acts on the folder found, open, and a name in it,
// not on a path that may have changed since.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "safefile/descriptor.h"

namespace vq::safefile {

// Whether an entry of `folder` may be followed (a link) or opened (a file), by the rule above.
bool trusted(const struct stat &folder, const struct stat &entry) noexcept;

// Why a path could not be walked.
enum class WalkProblem {
  None,
  Missing, // a folder on the way is missing
  Refused, // a link not followed by the rule above, or too many links
  Failed,  // names no file, a component is no folder, or an error of the system
};

// Where the file that `path` names is: its folder, open, and its name there (which may be
// missing). When it cannot be found, `why` says why in words for a message. May throw
// std::bad_alloc.
WalkProblem locate(std::string_view path, Descriptor &folder, std::string &name, std::string &why);

} // namespace vq::safefile
