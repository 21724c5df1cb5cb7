// Files known by identity, so that one file under two names ("./in.wav", a symbolic or a hard
// link) is still the one file: by device and inode on POSIX, by volume serial number and file
// index on Windows.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vq::safefile {

#if defined(_WIN32)

// The files a program reads, which nothing it writes may replace.
class InputFiles {
public:
  // Remembers `path` as an input (following links); a path that cannot be opened is skipped.
  void add(const std::string &path);

  // The path an input was added under, if the file `path` names (following links) is one; null
  // otherwise.
  const std::string *find(const std::string &path) const noexcept;

private:
  struct Identity {
    uint32_t volume;
    uint64_t index;
    std::string path;
  };
  std::vector<Identity> inputs_;
};

#else

// Whether two statuses are of the same file.
bool sameFile(const struct stat &a, const struct stat &b) noexcept;

// The files a program reads, which nothing it writes may replace.
class InputFiles {
public:
  // Remembers `path` as an input (following links); a path that does not exist is skipped.
  void add(const std::string &path);

  // The path an input was added under, if the file of `status` is one; null otherwise.
  const std::string *find(const struct stat &status) const noexcept;
  // The same for the file `path` names (following links), and for an open file.
  const std::string *find(const std::string &path) const noexcept;
  const std::string *find(int descriptor) const noexcept;

private:
  struct Identity {
    dev_t device;
    ino_t inode;
    std::string path;
  };
  std::vector<Identity> inputs_;
};

#endif

} // namespace vq::safefile
