// Profile files on Windows, for our INI store there (the module itself uses the system's profile
// functions on Windows; this store is compared with them in the tests).
#include "settings/profile_file.h"

#include "safefile/temporary_files.h"

#include <algorithm>

namespace vq {
namespace {

constexpr size_t kReadChunk = 16 * 1024;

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
  // Closes now and reports whether the system flushed everything without an error.
  bool closeNow() noexcept {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

private:
  HANDLE handle_;
};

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

} // namespace

bool readProfileFile(const char *path, std::string &contents) {
  return readProfileFile(path, contents, nullptr);
}

bool readProfileFile(const char *path, std::string &contents, std::string *why) {
  const Handle file(CreateFileA(path, GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const bool read = file.get() != INVALID_HANDLE_VALUE && readAll(file.get(), contents);
  if (!read && why != nullptr && GetLastError() != ERROR_FILE_NOT_FOUND &&
      GetLastError() != ERROR_PATH_NOT_FOUND) {
    *why = "it cannot be read";
  }
  return read;
}

ProfileFileUpdate::~ProfileFileUpdate() = default;

bool ProfileFileUpdate::open(const char *path) {
  path_ = path;
  if (path_.empty()) {
    return false;
  }
  bool read = false;
  {
    const Handle handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_FILE_NOT_FOUND; // a new file; any other error is final
    }
    read = readAll(handle.get(), contents_);
  } // closed before the attributes are read
  const DWORD attributes = GetFileAttributesA(path);
  if (!read || attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  exists_ = true;
  attributes_ = attributes;
  return true;
}

bool ProfileFileUpdate::replace(std::string_view contents) {
  const std::string folder = safefile::folderOf(path_);
  std::string temporary;
  const HANDLE made = safefile::createTemporary(folder, path_.substr(folder.size()), temporary);
  if (made == INVALID_HANDLE_VALUE) {
    return false;
  }
  Handle handle(made);
  const bool flushed = writeAll(handle.get(), contents) && FlushFileBuffers(handle.get());
  const bool closed = handle.closeNow();
  // The old file's attributes that describe the file rather than its state.
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const bool attributed = !exists_ || (attributes_ & kKeptAttributes) == 0 ||
                          SetFileAttributesA(temporary.c_str(), attributes_ & kKeptAttributes);
  if (!flushed || !closed || !attributed ||
      !MoveFileExA(temporary.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

void ProfileFileUpdate::removeLeftovers() noexcept {
  try {
    safefile::removeStaleTemporaries(safefile::folderOf(path_));
  } catch (...) {
    // out of memory: the leftovers wait for the next save
  }
}

} // namespace vq
