// A private folder for profile files in the Windows tests, removed with everything in it.
//
// The profile functions of Windows keep the last profile file they read cached until its
// modification time changes, which a quick rewrite within the same tick of the clock does not
// do. So every test case asks for a file name of its own (freshPath) instead of reusing one.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vq::testing {

class TempFolder {
public:
  TempFolder() {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    std::string base = length > 0 && length < sizeof temp ? std::string(temp, length) : ".\\";
    // The process id and a counter keep parallel test processes and fixtures apart.
    for (unsigned attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      std::string candidate = base + "vq-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(counter_++) + "\\";
      if (CreateDirectoryA(candidate.c_str(), nullptr)) {
        path_ = candidate;
      }
    }
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  ~TempFolder() {
    if (path_.empty()) {
      return;
    }
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path_ + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
          SetFileAttributesA((path_ + name).c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA((path_ + name).c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
  }

  // The folder, with its final backslash; empty when it could not be made.
  const std::string &path() const { return path_; }
  bool ok() const { return !path_.empty(); }

  // A full path to a file that has not been used before, named after `hint`.
  std::string freshPath(std::string_view hint) {
    return path_ + std::string(hint) + "-" + std::to_string(files_++) + ".ini";
  }

private:
  static inline unsigned counter_ = 0;
  std::string path_;
  unsigned files_ = 0;
};

// The whole contents of a file as bytes; empty when it cannot be read.
inline std::string readFile(const std::string &path) {
  std::string contents;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return contents;
  }
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    contents.append(chunk, got);
  }
  CloseHandle(file);
  return contents;
}

// Writes `contents` as the whole file, byte for byte; false on any error.
inline bool writeFile(const std::string &path, std::string_view contents) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool ok =
      contents.empty() ||
      (WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
       written == contents.size());
  return CloseHandle(file) && ok;
}

inline bool fileExists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace vq::testing
