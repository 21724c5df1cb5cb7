// Profile files on POSIX systems: the folder and the file found through descriptors, so that
// every step after the first acts on what was found, not on a path that may have changed since.
#include "settings/profile_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace vq {
namespace {

constexpr size_t kReadChunk = 16 * 1024;

// Closes the descriptor when the scope ends, also when an allocation throws.
class Descriptor {
public:
  explicit Descriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { reset(-1); }
  int get() const noexcept { return descriptor_; }
  int release() noexcept { return std::exchange(descriptor_, -1); }
  void reset(int descriptor) noexcept {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    descriptor_ = descriptor;
  }

private:
  int descriptor_;
};

// O_NONBLOCK keeps a FIFO from blocking the open; such a path is then refused as not regular.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A folder is only a place to look names up, make and rename files: no need to read it.
#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// As many levels of symbolic links as the system itself follows in one path.
constexpr int kMaxLinkLevels = 40;

constexpr int kTemporaryAttempts = 16;

// Reads an open descriptor into `contents`; false on an error, for anything but a regular file
// and beyond kMaxProfileBytes.
bool readAll(int descriptor, std::string &contents, struct stat &status) {
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  if (status.st_size > 0 && static_cast<unsigned long long>(status.st_size) <= kMaxProfileBytes) {
    contents.reserve(static_cast<size_t>(status.st_size));
  }
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (contents.size() + static_cast<size_t>(got) > kMaxProfileBytes) {
      return false;
    }
    contents.append(chunk, static_cast<size_t>(got));
  }
}

bool writeAll(int descriptor, std::string_view contents) noexcept {
  while (!contents.empty()) {
    const ssize_t written = write(descriptor, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    contents.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// `path` as a folder to open and a name in it; false when it names no file (empty, or ending in
// '/').
bool splitPath(std::string_view path, std::string &folder, std::string &name) {
  const size_t separator = path.rfind('/');
  if (separator == std::string_view::npos) {
    folder = ".";
    name = path;
  } else {
    folder = separator == 0 ? std::string("/") : std::string(path.substr(0, separator));
    name = path.substr(separator + 1);
  }
  return !name.empty() && name != "." && name != "..";
}

// The target of the symbolic link `name` in `folder` as it is written in the link.
bool readLinkAt(int folder, const std::string &name, std::string &target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return false;
    }
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      target = std::move(buffer);
      return true;
    }
    if (buffer.size() >= (size_t{1} << 20)) {
      return false; // no system writes a link as long as that
    }
    buffer.resize(2 * buffer.size()); // it may have been cut: once more with room to spare
  }
}

// The system's rules for shared folders (Linux's protected_symlinks and protected_regular): in a
// sticky folder that everyone may write, anyone could have put an entry there, so only a link of
// our own or of the folder's owner is followed, and only a file of theirs is opened to be
// written or made.
bool trusted(const struct stat &folder, const struct stat &entry) noexcept {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// Where the file that `path` names is: its folder, open, and its name there, following links in
// the file's own place when trusted(). The name may be missing: the file is then made there.
bool locate(const char *path, Descriptor &folder, std::string &name) {
  std::string folderPath;
  if (!splitPath(path, folderPath, name)) {
    return false;
  }
  folder.reset(openat(AT_FDCWD, folderPath.c_str(), kFolderFlags));
  for (int level = 0; folder.get() >= 0; ++level) {
    struct stat entry {};
    if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT;
    }
    if (!S_ISLNK(entry.st_mode)) {
      return true;
    }
    struct stat folderStatus {};
    std::string target;
    if (level == kMaxLinkLevels || fstat(folder.get(), &folderStatus) != 0 ||
        !trusted(folderStatus, entry) || !readLinkAt(folder.get(), name, target) ||
        !splitPath(target, folderPath, name)) {
      return false;
    }
    const int base = target.front() == '/' ? AT_FDCWD : folder.get();
    folder.reset(openat(base, folderPath.c_str(), kFolderFlags));
  }
  return false;
}

bool sameFile(const struct stat &a, const struct stat &b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes a temporary file in `folder`, locked for as long as it is open; its name in `name`.
int createTemporary(int folder, mode_t mode, std::string &name) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    unsigned char random[kTemporaryRandomBytes];
    if (getentropy(random, sizeof random) != 0) {
      return -1;
    }
    name = temporaryFileName(random);
    Descriptor made(openat(folder, name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (made.get() < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return -1;
    }
    // Between the making and the lock another save may have taken it for a leftover: then that
    // save holds the lock and removes it. On a file system without locks the file goes unlocked
    // (and a leftover of such a save is never taken for dead).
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
  return -1;
}

// Removes the temporary files in `folder` that saves killed part-way left behind: ours, regular,
// of our name pattern, and not locked by a save still running.
void removeLeftoversIn(int folder) {
  Descriptor listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() < 0) {
    return; // a folder we may not list: nothing found
  }
  const std::unique_ptr<DIR, int (*)(DIR *)> entries(fdopendir(listing.get()), closedir);
  if (entries == nullptr) {
    return;
  }
  listing.release(); // closedir closes it
  std::vector<std::string> leftovers;
  while (const dirent *entry = readdir(entries.get())) {
    if (isTemporaryFileName(entry->d_name)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  for (const std::string &name : leftovers) {
    const Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags));
    struct stat opened {};
    struct stat named {};
    if (file.get() >= 0 && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_uid == geteuid() && flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(opened, named)) {
      unlinkat(folder, name.c_str(), 0);
    }
  }
}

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
    if (!name.empty() && readAttribute(descriptor, name.c_str(), value)) {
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
  Descriptor folder;
  std::string name;
  if (!locate(path, folder, name)) {
    return false;
  }
  const Descriptor file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags));
  struct stat status {};
  return file.get() >= 0 && readAll(file.get(), contents, status);
}

ProfileFileUpdate::~ProfileFileUpdate() {
  if (folder_ >= 0) {
    close(folder_);
  }
}

bool ProfileFileUpdate::open(const char *path) {
  Descriptor folder;
  if (!locate(path, folder, name_)) {
    return false;
  }
  // O_NOFOLLOW: should the name have become a link since it was looked at, it is not followed
  const Descriptor file(openat(folder.get(), name_.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags));
  if (file.get() < 0) {
    if (errno != ENOENT) {
      return false; // any error but a missing file is final
    }
  } else {
    struct stat status {};
    struct stat folderStatus {};
    if (!readAll(file.get(), contents_, status) || fstat(folder.get(), &folderStatus) != 0 ||
        !trusted(folderStatus, status)) {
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
  folder_ = folder.release();
  return true;
}

bool ProfileFileUpdate::replace(std::string_view contents) {
  constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;
  constexpr mode_t kNewFile = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  constexpr mode_t kPermissionBits = 07777;
  if (folder_ < 0) {
    return false;
  }
  // For an existing file the copy starts private and gets the old permissions below; a new file
  // gets the usual 0666 less the umask.
  std::string temporary;
  Descriptor descriptor(createTemporary(folder_, exists_ ? kPrivate : kNewFile, temporary));
  if (descriptor.get() < 0) {
    return false;
  }
  bool done = writeAll(descriptor.get(), contents);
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
  descriptor.reset(-1);
  syncFolder(folder_);
  return true;
}

void ProfileFileUpdate::removeLeftovers() noexcept {
  try {
    if (folder_ >= 0) {
      removeLeftoversIn(folder_);
    }
  } catch (...) {
    // out of memory: the leftovers wait for the next save
  }
}

} // namespace vq
