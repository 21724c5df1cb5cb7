#include "settings/ini_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "settings/ini_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#endif

namespace vq {
namespace {

constexpr size_t kReadChunk = 16 * 1024;

// An existing profile file opened for an update: what it holds and what the replacement keeps.
struct ExistingFile {
  bool exists = false;
  std::string path; // where the replacement goes (a symbolic link's target on POSIX)
  std::string contents;
#if defined(_WIN32)
  DWORD attributes = 0;
#else
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  // Extended attributes by name (POSIX ACLs and security labels among them), where the system
  // has them and lets us read them.
  std::vector<std::pair<std::string, std::string>> extendedAttributes;
#endif
};

// The folder part of `path`, with its final separator; empty for a bare file name.
std::string folderOf(const std::string &path) {
#if defined(_WIN32)
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  }
#else
  const size_t separator = path.rfind('/');
  if (separator == std::string::npos) {
    return std::string();
  }
#endif
  return path.substr(0, separator + 1);
}

// Counts temporary names within the process; with the process id it makes them unique, and
// creating them exclusively guards against any clash that is left.
constinit unsigned gTemporaryCounter = 0;

std::string hexadecimal(unsigned long value) {
  char digits[2 * sizeof value];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
}

// "<folder>.vq-<process>-<counter>.tmp": hidden on POSIX, beside the file it will replace.
std::string temporaryName(const std::string &folder, unsigned long processId) {
  return folder + ".vq-" + hexadecimal(processId) + "-" + hexadecimal(++gTemporaryCounter) + ".tmp";
}

constexpr int kTemporaryAttempts = 64;

#if defined(_WIN32)

// Reads an open file handle into `contents`; false on an error or beyond kMaxProfileBytes.
bool readAll(HANDLE file, std::string &contents) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    return false;
  }
  char chunk[kReadChunk];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, static_cast<DWORD>(sizeof chunk), &got, nullptr)) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (contents.size() + got > kMaxProfileBytes) {
      return false;
    }
    contents.append(chunk, got);
  }
}

// Closes the handle when the scope ends, also when an allocation throws.
class Handle {
public:
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  HANDLE get() const noexcept { return handle_; }

private:
  HANDLE handle_;
};

bool loadForReading(const char *path, std::string &contents) {
  const Handle file(CreateFileA(path, GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.get() != INVALID_HANDLE_VALUE && readAll(file.get(), contents);
}

// Opens the file for an update; false when it exists but cannot be both read and written.
bool loadForWriting(const char *path, ExistingFile &file) {
  file.path = path;
  bool read = false;
  {
    const Handle handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_FILE_NOT_FOUND; // a new file; any other error is final
    }
    read = readAll(handle.get(), file.contents);
  } // closed before the attributes are read
  const DWORD attributes = GetFileAttributesA(path);
  if (!read || attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  file.exists = true;
  file.attributes = attributes;
  return true;
}

bool writeAll(HANDLE file, std::string_view contents) noexcept {
  while (!contents.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(contents.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, contents.data(), piece, &written, nullptr) || written == 0) {
      return false;
    }
    contents.remove_prefix(written);
  }
  return true;
}

bool replaceFile(const ExistingFile &file, std::string_view contents) {
  const std::string folder = folderOf(file.path);
  std::string temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTemporaryAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = temporaryName(folder, GetCurrentProcessId());
    handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return false;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool flushed = writeAll(handle, contents) && FlushFileBuffers(handle);
  const bool closed = CloseHandle(handle) != 0;
  // The old file's attributes that describe the file rather than its state.
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const bool attributed = !file.exists || (file.attributes & kKeptAttributes) == 0 ||
                          SetFileAttributesA(temporary.c_str(), file.attributes & kKeptAttributes);
  if (!flushed || !closed || !attributed ||
      !MoveFileExA(temporary.c_str(), file.path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

#else // POSIX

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

// Closes the descriptor when the scope ends, also when an allocation throws.
class Descriptor {
public:
  explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
  }
  int get() const noexcept { return descriptor_; }
  // Closes now and reports whether the system flushed everything without an error.
  bool closeNow() noexcept {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return close(descriptor) == 0;
  }

private:
  int descriptor_;
};

// O_NONBLOCK keeps a FIFO from blocking the open; such a path is then refused as not regular.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool loadForReading(const char *path, std::string &contents) {
  Descriptor file(open(path, O_RDONLY | kOpenFlags));
  if (file.get() < 0) {
    return false;
  }
  struct stat status {};
  return readAll(file.get(), contents, status);
}

// As many levels of symbolic links as the system itself follows in one path.
constexpr int kMaxLinkLevels = 40;

// The target of the symbolic link at `path` as it is written in the link; false on an error.
bool readLink(const std::string &path, std::string &target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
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

// The path that opening `path` would reach: following the symbolic links at its end (a relative
// target is relative to the link's folder) until a path that is no link, or one that does not
// exist yet, which is where the file is then made. False for a link that cannot be read or a
// chain of more than kMaxLinkLevels links. The folders on the way are left to the system.
bool resolveLinks(const char *path, std::string &resolved) {
  resolved = path;
  for (int level = 0; level <= kMaxLinkLevels; ++level) {
    struct stat status {};
    if (lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return true; // what the path is, or why it cannot be opened, is the open's to find
    }
    if (level == kMaxLinkLevels) {
      return false;
    }
    std::string target;
    if (!readLink(resolved, target) || target.empty()) {
      return false;
    }
    resolved = target.front() == '/' ? std::move(target) : folderOf(resolved) + target;
  }
  return false;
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

// Opens the file for an update; false when it exists but cannot be both read and written.
bool loadForWriting(const char *path, ExistingFile &file) {
  if (!resolveLinks(path, file.path)) {
    return false;
  }
  // O_NOFOLLOW: should the path have become a link since, the rename would replace the link
  Descriptor descriptor(open(file.path.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags));
  if (descriptor.get() < 0) {
    return errno == ENOENT; // a new file; any other error is final
  }
  struct stat status {};
  if (!readAll(descriptor.get(), file.contents, status)) {
    return false;
  }
  file.exists = true;
  file.mode = status.st_mode;
  file.owner = status.st_uid;
  file.group = status.st_gid;
#if defined(__linux__)
  readAttributes(descriptor.get(), file.extendedAttributes);
#endif
  return true;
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

// Flushes the folder entry of a rename to disk; the rename itself has already happened.
void syncFolder(const std::string &folder) noexcept {
  const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    fsync(descriptor);
    close(descriptor);
  }
}

bool replaceFile(const ExistingFile &file, std::string_view contents) {
  constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;
  constexpr mode_t kNewFile = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  constexpr mode_t kPermissionBits = 07777;

  const std::string folder = folderOf(file.path);
  std::string temporary;
  int created = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts && created < 0; ++attempt) {
    temporary = temporaryName(folder, static_cast<unsigned long>(getpid()));
    // For an existing file the copy starts private and gets the old permissions below; a new
    // file gets the usual 0666 less the umask.
    created = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                   file.exists ? kPrivate : kNewFile);
    if (created < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (created < 0) {
    return false;
  }
  Descriptor descriptor(created);
  bool done = writeAll(descriptor.get(), contents);
  if (done && file.exists) {
    // The owner can only be kept with the privilege to give files away; without it the file
    // becomes ours, as any rewrite by this user would make it, but keeps its group where we
    // belong to that group.
    struct stat made {};
    const bool known = fstat(descriptor.get(), &made) == 0;
    if (!known || made.st_uid != file.owner || made.st_gid != file.group) {
      if (fchown(descriptor.get(), file.owner, file.group) != 0 &&
          (!known || made.st_gid != file.group)) {
        (void)fchown(descriptor.get(), static_cast<uid_t>(-1), file.group);
      }
    }
#if defined(__linux__)
    // After the change of owner, which drops file capabilities; what cannot be set is left out.
    for (const auto &[name, value] : file.extendedAttributes) {
      (void)fsetxattr(descriptor.get(), name.c_str(), value.data(), value.size(), 0);
    }
#endif
    // Last, so that the permissions are the old ones whatever an ACL set above implied.
    done = fchmod(descriptor.get(), file.mode & kPermissionBits) == 0;
  }
  done = done && fsync(descriptor.get()) == 0;
  done = descriptor.closeNow() && done;
  done = done && rename(temporary.c_str(), file.path.c_str()) == 0;
  if (!done) {
    unlink(temporary.c_str());
    return false;
  }
  syncFolder(folder);
  return true;
}

#endif

// Copies `text` into the caller's buffer, cut to bufferSize - 1 characters and terminated.
uint32_t copyOut(std::string_view text, char *buffer, uint32_t bufferSize) noexcept {
  const size_t length = std::min<size_t>(text.size(), bufferSize - 1);
  if (length > 0) {
    std::memcpy(buffer, text.data(), length);
  }
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

} // namespace

uint32_t readIniValue(const char *section, const char *key, const char *defaultText, char *buffer,
                      uint32_t bufferSize, const char *path) noexcept {
  if (buffer == nullptr || bufferSize == 0) {
    return 0;
  }
  const std::string_view fallback = ini::fallbackValue(defaultText != nullptr ? defaultText : "");

  if (section == nullptr || key == nullptr || path == nullptr) {
    return copyOut(fallback, buffer, bufferSize);
  }
  try {
    std::string contents;
    if (loadForReading(path, contents)) {
      if (const std::optional<std::string_view> value = ini::findValue(contents, section, key)) {
        return copyOut(*value, buffer, bufferSize);
      }
    }
  } catch (...) {
    // out of memory: as if the file could not be read
  }
  return copyOut(fallback, buffer, bufferSize);
}

bool writeIniValue(const char *section, const char *key, const char *value,
                   const char *path) noexcept {
  if (section == nullptr || key == nullptr || value == nullptr || path == nullptr ||
      *path == '\0' || !ini::canStore(section, key, value)) {
    return false;
  }
  try {
    ExistingFile file;
    if (!loadForWriting(path, file)) {
      return false;
    }
    const std::string updated = ini::storeValue(file.contents, section, key, value);
    if (file.exists && updated == file.contents) {
      return true;
    }
    return replaceFile(file, updated);
  } catch (...) {
    return false; // out of memory before the temporary file was made: nothing changed
  }
}

constinit const ProfileStore kIniFileStore{readIniValue, writeIniValue};

} // namespace vq
