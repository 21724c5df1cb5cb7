// The temporary files that files are written under before they replace their final name, and
// what a killed program leaves of them.
//
// On Windows a temporary file is made the same way (CREATE_NEW) and shared with no one while it
// is open, which keeps any other program from opening or deleting it; the clean-up removes the
// files of the temporary name's shape (not folders, not links) that it can delete, which are
// those no writer holds open. The rest of this comment is of POSIX:
//
// A temporary file is made beside its final name with a name of temporary_name.h, exclusively
// (O_EXCL, so nothing planted there is followed), and held under an exclusive lock (flock) for
// as long as it is open; where the file system allows, it carries the extended attribute
// kTemporaryAttribute from the moment it is made. A program killed outright (SIGKILL, a power
// cut) leaves such files behind; the next write into that folder removes those that are
// leftovers beyond doubt: of the temporary name's shape, regular files of this user, marked
// (where the file system keeps extended attributes at all), and not locked by a program still
// writing them. Nothing else is touched.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vq::safefile {

#if defined(_WIN32)

// The folder part of `path`, with its final separator: where its temporary file goes. Empty for
// a bare file name; "C:" for a name on a drive's current folder.
std::string folderOf(const std::string &path);

// Makes a temporary file for `finalName` in `folder` (empty, or a path ending in a separator),
// open for writing and shared with no one; its path in `path`. The file's HANDLE, or
// INVALID_HANDLE_VALUE (GetLastError says why) when none can be made.
void *createTemporary(const std::string &folder, std::string_view finalName, std::string &path);

// Removes the leftovers (see above) from `folder` (empty, or a path ending in a separator); how
// many it removed.
int removeStaleTemporaries(const std::string &folder) noexcept;

#else

// The extended attribute that marks a file as a temporary file of ours.
inline constexpr const char *kTemporaryAttribute = "user.velquorandine.temporary";

// Makes a temporary file for `finalName` in the open folder `folder`, with the permissions
// `mode` (less the umask), marked and locked for as long as it is open; its name in `name`.
// -1 (errno says why) when none can be made.
int createTemporary(int folder, std::string_view finalName, mode_t mode, std::string &name);

// Takes the mark off a temporary file that has been renamed to its final name (a file killed
// in between keeps it, which does no harm: only names of the temporary shape are cleaned up).
void unmarkTemporary(int descriptor) noexcept;

// Removes the leftovers (see above) from the open folder `folder`; how many it removed.
int removeStaleTemporaries(int folder) noexcept;

// The same for the folder at `path` (empty: the current folder).
int removeStaleTemporaries(const std::string &path) noexcept;

#endif

} // namespace vq::safefile
