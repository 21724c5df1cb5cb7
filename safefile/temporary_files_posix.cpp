#include "safefile/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "safefile/descriptor.h"
#include "safefile/file_identity.h"
#include "safefile/temporary_name.h"

namespace vq::safefile {
namespace {

constexpr int kTemporaryAttempts = 16;
#if defined(__linux__)
constexpr char kMarkValue[] = "1";
#endif

// Marks the file just made as ours, where the file system keeps extended attributes; false when
// it keeps them but the mark could not be set.
bool mark(int descriptor) noexcept {
#if defined(__linux__)
  return fsetxattr(descriptor, kTemporaryAttribute, kMarkValue, sizeof kMarkValue - 1, 0) == 0 ||
         errno == ENOTSUP;
#else
  (void)descriptor;
  return true;
#endif
}

// Whether the open file bears our mark, or the file system keeps no extended attributes (its
// name, owner and lock are then all there is to go by).
bool marked(int descriptor) noexcept {
#if defined(__linux__)
  char value[sizeof kMarkValue];
  const ssize_t got = fgetxattr(descriptor, kTemporaryAttribute, value, sizeof value);
  return got >= 0 || errno == ENOTSUP;
#else
  (void)descriptor;
  return true;
#endif
}

} // namespace

void unmarkTemporary(int descriptor) noexcept {
#if defined(__linux__)
  (void)fremovexattr(descriptor, kTemporaryAttribute);
#else
  (void)descriptor;
#endif
}

int createTemporary(int folder, std::string_view finalName, mode_t mode, std::string &name) {
#if defined(O_TMPFILE)
  // Where the file system can make a file without a name, it is marked and locked before it
  // gets one, so that no one, not even a kill, finds it named but unmarked.
  Descriptor unnamed(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (unnamed.get() >= 0 && mark(unnamed.get()) && flock(unnamed.get(), LOCK_EX) == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      unsigned char random[kTemporaryRandomChars];
      if (getentropy(random, sizeof random) != 0) {
        return -1;
      }
      name = temporaryName(finalName, random);
      if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return unnamed.release();
      }
      if (errno != EEXIST) {
        break; // no /proc, say: made by name below
      }
    }
  }
#endif
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    unsigned char random[kTemporaryRandomChars];
    if (getentropy(random, sizeof random) != 0) {
      return -1;
    }
    name = temporaryName(finalName, random);
    Descriptor made(openat(folder, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (made.get() < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return -1;
    }
    mark(made.get());
    // Between the making and the lock another program's clean-up may have taken it for a
    // leftover: it then holds the lock and removes it. On a file system without locks the file
    // goes unlocked (and is never taken for a leftover, since the clean-up cannot lock it either).
    if (flock(made.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      continue;
    }
    // It is ours while the name still leads to it.
    struct stat opened {};
    struct stat named {};
    if (fstat(made.get(), &opened) == 0 &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(opened, named)) {
      return made.release();
    }
  }
  errno = EEXIST;
  return -1;
}

int removeStaleTemporaries(int folder) noexcept {
  try {
    Descriptor listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0) {
      return 0; // a folder we may not list: nothing found
    }
    const std::unique_ptr<DIR, int (*)(DIR *)> entries(fdopendir(listing.get()), closedir);
    if (entries == nullptr) {
      return 0;
    }
    listing.release(); // closedir closes it
    std::vector<std::string> leftovers;
    while (const dirent *entry = readdir(entries.get())) {
      if (isTemporaryName(entry->d_name)) {
        leftovers.emplace_back(entry->d_name);
      }
    }
    int removed = 0;
    for (const std::string &name : leftovers) {
      const Descriptor file(
          openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      struct stat opened {};
      struct stat named {};
      if (file.get() >= 0 && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
          opened.st_uid == geteuid() && marked(file.get()) &&
          flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
          fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          sameFile(opened, named) && unlinkat(folder, name.c_str(), 0) == 0) {
        ++removed;
      }
    }
    return removed;
  } catch (...) {
    return 0; // out of memory: the leftovers wait for the next write
  }
}

int removeStaleTemporaries(const std::string &path) noexcept {
  const Descriptor folder(
      open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() < 0 ? 0 : removeStaleTemporaries(folder.get());
}

} // namespace vq::safefile
