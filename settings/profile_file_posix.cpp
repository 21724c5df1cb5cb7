// Profile files on POSIX systems: the folder and the file found through descriptors
// (safefile/path_walk.h), so that every step after the first acts on what was found, not on a
// path that may have changed since.
#include "settings/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "safefile/descriptor.h"
#include "safefile/file_identity.h"
#include "safefile/file_lock.h"
#include "safefile/file_size_limit.h"
#include "safefile/path_walk.h"
#include "safefile/regular_file.h"
#include "safefile/temporary_files.h"

namespace vq {
namespace {

using safefile::Descriptor;

// O_NONBLOCK keeps a FIFO from blocking the open; such a path is then refused as not regular.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

#if defined(__linux__)

// The value of the extended attribute `name` of the open file; false when it cannot be read.
bool readAttribute(int descriptor, const char *name, std::string &value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fgetxattr(descriptor, name, nullptr, 0);
    if (size < 0) {
      return false;
    }
    value.resize(static_cast<size_t>(size));
    const ssize_t got = fgetxattr(descriptor, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
    // it grew between the two calls: ask again
  }
  return false;
}

// The extended attributes of the open file that can be read; none where there are none to read.
void readAttributes(int descriptor, std::vector<std::pair<std::string, std::string>> &attributes) {
  std::string names;
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = flistxattr(descriptor, nullptr, 0);
    if (size <= 0 || attempt == 4) {
      return;
    }
    names.resize(static_cast<size_t>(size));
    const ssize_t got = flistxattr(descriptor, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) {
      return;
    }
  }
  // NUL-terminated names, one after the other
  for (size_t at = 0; at < names.size();) {
    const size_t end = std::min(names.find('\0', at), names.size());
    std::string name = names.substr(at, end - at);
    std::string value;
    // The mark of our temporary files is never copied onto a profile.
    if (!name.empty() && name != safefile::kTemporaryAttribute &&
        readAttribute(descriptor, name.c_str(), value)) {
      attributes.emplace_back(std::move(name), std::move(value));
    }
    at = end + 1;
  }
}

#endif

// Flushes the folder entry of a rename to disk; the rename itself has already happened.
void syncFolder(int folder) noexcept {
  const int descriptor = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) {
    fsync(descriptor);
    close(descriptor);
  }
}

} // namespace

bool readProfileFile(const char *path, std::string &contents) {
  return readProfileFile(path, contents, nullptr);
}

bool readProfileFile(const char *path, std::string &contents, std::string *why) {
  const safefile::ReadResult read = safefile::readRegularFile(path, kMaxProfileBytes, contents);
  if (!read.ok() && read.problem != safefile::ReadProblem::Missing && why != nullptr) {
    *why = read.why;
  }
  return read.ok();
}

ProfileFileUpdate::~ProfileFileUpdate() {
  for (const int descriptor : {file_, folder_}) {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
}

bool ProfileFileUpdate::open(const char *path) {
  Descriptor folder;
  std::string why;
  if (safefile::locate(path, folder, name_, why) != safefile::WalkProblem::None) {
    return false;
  }
  // O_NOFOLLOW: should the name have become a link since it was looked at, it is not followed
  Descriptor file(openat(folder.get(), name_.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags));
  if (file.get() < 0) {
    if (errno != ENOENT) {
      return false; // any error but a missing file is final
    }
  } else {
    struct stat status {};
    struct stat folderStatus {};
    if (!safefile::readOpenFile(file.get(), kMaxProfileBytes, contents_, status).ok() ||
        fstat(folder.get(), &folderStatus) != 0 || !safefile::trusted(folderStatus, status)) {
      return false;
    }
    exists_ = true;
    mode_ = status.st_mode;
    owner_ = status.st_uid;
    group_ = status.st_gid;
#if defined(__linux__)
    readAttributes(file.get(), extendedAttributes_);
#endif
  }
  file_ = file.release();
  folder_ = folder.release();
  return true;
}

bool ProfileFileUpdate::replace(std::string_view contents) {
  constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;
  constexpr mode_t kNewFile = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  constexpr mode_t kPermissionBits = 07777;
  if (folder_ < 0 || !safefile::withinFileSizeLimit(contents.size())) {
    return false;
  }
  // For an existing file the copy starts private and gets the old permissions below; a new file
  // gets the usual 0666 less the umask.
  std::string temporary;
  Descriptor descriptor(
      safefile::createTemporary(folder_, name_, exists_ ? kPrivate : kNewFile, temporary));
  if (descriptor.get() < 0) {
    // A folder that lets us make no file, holding a file that we may write: rewritten where it is
    return exists_ && (errno == EACCES || errno == EPERM) && rewriteInPlace(contents);
  }
  bool done = safefile::writeAt(descriptor.get(), contents, 0);
  if (done && exists_) {
    // The owner can only be kept with the privilege to give files away; without it the file
    // becomes ours, as any rewrite by this user would make it, but keeps its group where we
    // belong to that group.
    struct stat made {};
    const bool known = fstat(descriptor.get(), &made) == 0;
    if (!known || made.st_uid != owner_ || made.st_gid != group_) {
      if (fchown(descriptor.get(), owner_, group_) != 0 && (!known || made.st_gid != group_)) {
        (void)fchown(descriptor.get(), static_cast<uid_t>(-1), group_);
      }
    }
#if defined(__linux__)
    // After the change of owner, which drops file capabilities; what cannot be set is left out.
    for (const auto &[name, value] : extendedAttributes_) {
      (void)fsetxattr(descriptor.get(), name.c_str(), value.data(), value.size(), 0);
    }
#endif
    // Last, so that the permissions are the old ones whatever an ACL set above implied.
    done = fchmod(descriptor.get(), mode_ & kPermissionBits) == 0;
  }
  done = done && fsync(descriptor.get()) == 0;
  // Renamed while still open, and so locked: no other save takes it for a leftover meanwhile.
  done = done && renameat(folder_, temporary.c_str(), folder_, name_.c_str()) == 0;
  if (!done) {
    unlinkat(folder_, temporary.c_str(), 0);
    return false;
  }
  // Now that it has the file's name, it is no leftover: unmarked, and unlocked so that reads need
  // not wait.
  safefile::unmarkTemporary(descriptor.get());
  flock(descriptor.get(), LOCK_UN);
  descriptor.reset(-1);
  syncFolder(folder_);
  return true;
}

bool ProfileFileUpdate::rewriteInPlace(std::string_view contents) {
  // Under the exclusive lock, which reads and other rewrites take too, and only while the name
  // still leads to the file that was read.
  struct stat opened {};
  struct stat named {};
  if (file_ < 0 || !safefile::lockFile(file_, LOCK_EX) || fstat(file_, &opened) != 0 ||
      fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !safefile::sameFile(opened, named)) {
    return false; // closing the file drops the lock
  }
  const auto oldSize = static_cast<size_t>(opened.st_size);
  // What lies past the old end first: should that find no room, cutting it off again leaves the
  // old text as it was. The rest then overwrites blocks the file already has.
  if (contents.size() > oldSize &&
      !safefile::writeAt(file_, contents.substr(oldSize), static_cast<off_t>(oldSize))) {
    (void)ftruncate(file_, static_cast<off_t>(oldSize));
    return false;
  }
  const bool done =
      safefile::writeAt(file_, contents.substr(0, std::min(oldSize, contents.size())), 0) &&
      (contents.size() >= oldSize || ftruncate(file_, static_cast<off_t>(contents.size())) == 0) &&
      fsync(file_) == 0;
  flock(file_, LOCK_UN);
  return done;
}

void ProfileFileUpdate::removeLeftovers() noexcept {
  if (folder_ >= 0) {
    safefile::removeStaleTemporaries(folder_);
  }
}

} // namespace vq
