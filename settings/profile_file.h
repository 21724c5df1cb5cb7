// Profile files on disk: read whole, and replaced whole. The INI store (ini_store.h) does its
// text work in memory between the two.
//
// Reading
//   - One read of one file: a file that a save replaces meanwhile is read either as it was or as
//     it became. A missing file, anything but a regular file (a folder, a device, a FIFO, which
//     is never waited on), a file we may not read and one larger than kMaxProfileBytes are
//     unreadable.
//
// Replacing
//   - The new text goes into a temporary file in the folder of the file it replaces, with a name
//     of its own that cannot be guessed (safefile/temporary_name.h: ".NAME.vq-part~", 16 random
//     letters and digits, ".EXT"), created exclusively, so names that others made beforehand
//     cannot stop or redirect it. It
//     is flushed to disk and renamed over the file, and the folder is flushed; a failure at any
//     step leaves the old file as it was and removes the temporary file. The replacement keeps
//     the old file's permissions and, where the system allows, its owner and group (without the
//     right to give a file away the owner becomes us, but the group stays where we belong to it)
//     and, on Linux, its extended attributes (so POSIX ACLs and security labels), those that
//     cannot be copied left out. Being a new file, it is no longer the file of other hard links
//     to the old one: those keep the old text.
//   - Temporary files that a save killed part-way left behind are removed by the next save in
//     their folder that succeeds, also one that finds nothing to change. On POSIX systems a save
//     holds an exclusive lock (flock) on its temporary file until it is renamed, and the system
//     drops the lock when the process dies; so a file of that name pattern that is ours (same
//     user), a regular file, marked as ours (safefile/temporary_files.h) and not locked is
//     provably left over and is removed. Files of other users, links and other kinds of file are
//     never touched. On Windows a save opens its temporary
//     file without sharing, so a leftover is one that can be deleted.
//   - A folder that lets us make no file (its permissions) but holds a file that we may write
//     (POSIX): the file is rewritten in place, as the system's own profile functions always do,
//     under an exclusive lock (flock) on it, which reads take shared, so that no read of ours sees
//     half of it. What the replacement gives does not hold then: there is no atomic switch from
//     the old text to the new. The part of the new text beyond the old end is written first, so
//     that a write that finds no room (a full disk, the file size limit) is undone by cutting the
//     file back to its old length, leaving the old text whole; the rest then overwrites blocks
//     that the file already has and the file is cut to the new length. A process killed part-way
//     (or a system that fails) can leave a mix: the new text's beginning over the old one's, or
//     the new text followed by the end of the old one. The file stays the same file: its
//     owner, permissions, attributes and other hard links stay as they are. A lock held by
//     others is waited for a second at most; a rewrite then fails, a read goes ahead. (On
//     Windows, where the module uses the system's functions, which rewrite in place anyway, this
//     store makes no such fallback: there the save fails.)
//   - File size limit (POSIX): a text larger than RLIMIT_FSIZE is refused before anything is
//     made, and no write ever raises SIGXFSZ in the caller (file_size_limit.h); a write that fails
//     for it fails the save like any other failed write.
//   - Symbolic links (POSIX): the path is walked one folder at a time; a link in the folder part
//     or in the place of the file itself is followed (a relative target from the link's folder,
//     ".." from the folder reached, at most 40 links in all), so the links stay and the file
//     they lead to is replaced, or made where a link leads to a missing file. But as the system's
//     rules for shared folders have it, even where those protections are switched off: in a
//     sticky folder that everyone may write, a link, wherever it stands in the path, is followed
//     only when it is ours or the folder owner's, and a file is replaced only when it is ours or
//     the folder owner's (another user's file there fails the save, as the system refuses to
//     open it to be written or made). A link that is not followed, cannot be read, or a longer
//     chain, fails the save, which then opens, makes and replaces nothing. A load follows links
//     by the same rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#include <utility>
#include <vector>
#endif

namespace vq {

// Profile files larger than this (1 MiB) are not read: no settings file is near that size (a
// player's whole INI file of many sections is some kilobytes), and reading more would only
// spend the host's memory. The size is checked before anything is read.
inline constexpr size_t kMaxProfileBytes = size_t{1024} * 1024;

// Reads the whole file at `path` into `contents`; false when it is unreadable (see above), and
// then, given `why`, the reason in words for a message. May throw std::bad_alloc.
bool readProfileFile(const char *path, std::string &contents);
bool readProfileFile(const char *path, std::string &contents, std::string *why);

// One replacement of one profile file: open() finds and reads it, replace() puts the new text in
// its place. open() and replace() may throw std::bad_alloc before the file has changed.
class ProfileFileUpdate {
public:
  ProfileFileUpdate() = default;
  ProfileFileUpdate(const ProfileFileUpdate &) = delete;
  ProfileFileUpdate &operator=(const ProfileFileUpdate &) = delete;
  ~ProfileFileUpdate();

  // Finds the file that `path` names and reads it. False when it exists but cannot be both read
  // and written (a folder, no permission, larger than kMaxProfileBytes), when its folder is
  // missing, or when a link is not followed (see above); true for a missing file, which
  // replace() then makes.
  bool open(const char *path);

  bool exists() const noexcept { return exists_; }
  const std::string &contents() const noexcept { return contents_; }

  // Replaces the file (or makes it) with `contents` in one rename; false when that failed, and
  // the file is then as it was.
  bool replace(std::string_view contents);

  // Removes the leftovers of killed saves in the file's folder (see above).
  void removeLeftovers() noexcept;

private:
#if !defined(_WIN32)
  // The file rewritten where it is, for a folder in which no temporary file can be made.
  bool rewriteInPlace(std::string_view contents);
#endif

  bool exists_ = false;
  std::string contents_;
#if defined(_WIN32)
  std::string path_;
  DWORD attributes_ = 0;
#else
  int folder_ = -1;  // the folder the file is in, open
  int file_ = -1;    // the file, open to be read and written; -1 for a new file
  std::string name_; // the file's name in it
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  // Extended attributes by name, where the system has them and lets us read them.
  std::vector<std::pair<std::string, std::string>> extendedAttributes_;
#endif
};

} // namespace vq
