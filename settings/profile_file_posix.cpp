// Profile files on POSIX systems: the folder and the file found through descriptors, so that
// every step after the first acts on what was found, not on a path that may have changed since.
#include "settings/profile_file.h"

#include "settings/file_size_limit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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

// How long a save that rewrites a file in place, or a read, waits for another one to finish with
// the file: kLockAttempts tries kLockPause apart. Never for ever, as anyone who may read the file
// can lock it and keep it locked.
constexpr int kLockAttempts = 1000;
constexpr long kLockPauseNanoseconds = 1000 * 1000;

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on the open file, waiting a little if another
// process holds it; false when it could not be had.
bool lockFile(int descriptor, int operation) noexcept {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (flock(descriptor, operation | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    const struct timespec pause { 0, kLockPauseNanoseconds };
    nanosleep(&pause, nullptr);
  }
  return false;
}

// The reading part of readAll.
bool readLocked(int descriptor, std::string &contents, const struct stat &status) {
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

// Reads an open descriptor into `contents`; false on an error, for anything but a regular file
// and beyond kMaxProfileBytes. The read holds a shared lock on the file, so that it never sees
// half of a rewrite in place (ProfileFileUpdate::rewriteInPlace); a lock that cannot be had in
// time is not waited for longer: the file is read as it is.
bool readAll(int descriptor, std::string &contents, struct stat &status) {
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const bool locked = lockFile(descriptor, LOCK_SH);
  const bool read = readLocked(descriptor, contents, status);
  if (locked) {
    flock(descriptor, LOCK_UN);
  }
  return read;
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

// Puts the names of the path's components onto `pending`, the first one last, so that the
// next component to walk is always at the back; empty names and "." are left out.
void pushComponents(std::string_view path, std::vector<std::string> &pending) {
  const size_t firstNew = pending.size();
  while (!path.empty()) {
    const size_t separator = std::min(path.find('/'), path.size());
    const std::string_view component = path.substr(0, separator);
    if (!component.empty() && component != ".") {
      pending.emplace_back(component);
    }
    path.remove_prefix(std::min(separator + 1, path.size()));
  }
  std::reverse(pending.begin() + static_cast<ptrdiff_t>(firstNew), pending.end());
}

// Opens the folder that `path` names, seen from the open folder `base` (or AT_FDCWD), walking
// it one component at a time, so that every link on the way is looked at before it is
// followed: only when trusted(), and at most kMaxLinkLevels links in all, counted in `links`
// across calls. ".." is the parent of the folder reached so far, as for the system. -1 when a
// component is missing, is not a folder, or is a link that is not followed.
int openFolder(int base, std::string_view path, int &links) {
  const bool absolute = !path.empty() && path.front() == '/';
  Descriptor folder(openat(absolute ? AT_FDCWD : base, absolute ? "/" : ".", kFolderFlags));
  std::vector<std::string> pending;
  pushComponents(path, pending);
  while (folder.get() >= 0 && !pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    struct stat entry {};
    if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return -1;
    }
    if (!S_ISLNK(entry.st_mode)) {
      // O_NOFOLLOW: should the name have become a link since, it is not followed
      folder.reset(openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
      continue;
    }
    struct stat folderStatus {};
    std::string target;
    if (++links > kMaxLinkLevels || fstat(folder.get(), &folderStatus) != 0 ||
        !trusted(folderStatus, entry) || !readLinkAt(folder.get(), name, target) ||
        target.empty()) {
      return -1;
    }
    pushComponents(target, pending);
    if (target.front() == '/') {
      folder.reset(openat(AT_FDCWD, "/", kFolderFlags));
    }
  }
  return folder.release();
}

// Where the file that `path` names is: its folder, open, and its name there, following the links
// on the way, in the folder part and in the file's own place, when trusted(). The name may be
// missing: the file is then made there.
bool locate(const char *path, Descriptor &folder, std::string &name) {
  std::string folderPath;
  if (!splitPath(path, folderPath, name)) {
    return false;
  }
  int links = 0;
  folder.reset(openFolder(AT_FDCWD, folderPath, links));
  while (folder.get() >= 0) {
    struct stat entry {};
    if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT;
    }
    if (!S_ISLNK(entry.st_mode)) {
      return true;
    }
    struct stat folderStatus {};
    std::string target;
    if (++links > kMaxLinkLevels || fstat(folder.get(), &folderStatus) != 0 ||
        !trusted(folderStatus, entry) || !readLinkAt(folder.get(), name, target) ||
        !splitPath(target, folderPath, name)) {
      return false;
    }
    folder.reset(openFolder(folder.get(), folderPath, links));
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
  for (const int descriptor : {file_, folder_}) {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
}

bool ProfileFileUpdate::open(const char *path) {
  Descriptor folder;
  if (!locate(path, folder, name_)) {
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
  file_ = file.release();
  folder_ = folder.release();
  return true;
}

bool ProfileFileUpdate::replace(std::string_view contents) {
  constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;
  constexpr mode_t kNewFile = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  constexpr mode_t kPermissionBits = 07777;
  if (folder_ < 0 || !withinFileSizeLimit(contents.size())) {
    return false;
  }
  // For an existing file the copy starts private and gets the old permissions below; a new file
  // gets the usual 0666 less the umask.
  std::string temporary;
  Descriptor descriptor(createTemporary(folder_, exists_ ? kPrivate : kNewFile, temporary));
  if (descriptor.get() < 0) {
    // A folder that lets us make no file, holding a file that we may write: rewritten where it is
    return exists_ && (errno == EACCES || errno == EPERM) && rewriteInPlace(contents);
  }
  bool done = writeAt(descriptor.get(), contents, 0);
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
  // Now that it has the file's name, it is no leftover: unlocked, so that reads need not wait.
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
  if (file_ < 0 || !lockFile(file_, LOCK_EX) || fstat(file_, &opened) != 0 ||
      fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(opened, named)) {
    return false; // closing the file drops the lock
  }
  const auto oldSize = static_cast<size_t>(opened.st_size);
  // What lies past the old end first: should that find no room, cutting it off again leaves the
  // old text as it was. The rest then overwrites blocks the file already has.
  if (contents.size() > oldSize &&
      !writeAt(file_, contents.substr(oldSize), static_cast<off_t>(oldSize))) {
    (void)ftruncate(file_, static_cast<off_t>(oldSize));
    return false;
  }
  const bool done =
      writeAt(file_, contents.substr(0, std::min(oldSize, contents.size())), 0) &&
      (contents.size() >= oldSize || ftruncate(file_, static_cast<off_t>(contents.size())) == 0) &&
      fsync(file_) == 0;
  flock(file_, LOCK_UN);
  return done;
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
