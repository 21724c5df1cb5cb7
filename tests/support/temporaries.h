// Temporary files of ours as the safe-files unit makes them, for the tests of their clean-up
// (POSIX): a leftover as a killed program leaves it, and one that a program still writing holds.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "safefile/temporary_files.h"
#include "safefile/temporary_name.h"

namespace vq::testing {

// A temporary file for `finalName` in `folder`, made, marked and locked as a writer makes it,
// holding `contents`; the lock goes when the object does, the file stays.
class HeldTemporary {
public:
  HeldTemporary(const std::filesystem::path &folder, std::string_view finalName,
                std::string_view contents = "") {
    const int where = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(where, 0) << folder;
    fd_ = vq::safefile::createTemporary(where, finalName, 0600, name_);
    close(where);
    EXPECT_GE(fd_, 0) << folder << ": " << finalName;
    EXPECT_EQ(write(fd_, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  }
  ~HeldTemporary() { close(fd_); }
  HeldTemporary(const HeldTemporary &) = delete;
  HeldTemporary &operator=(const HeldTemporary &) = delete;

  const std::string &name() const { return name_; }

private:
  int fd_ = -1;
  std::string name_;
};

// A leftover of a killed writer in `folder`: made, marked, written and no longer locked. Its name.
inline std::string leftoverTemporary(const std::filesystem::path &folder,
                                     std::string_view finalName, std::string_view contents) {
  return HeldTemporary(folder, finalName, contents).name();
}

// A name of the temporary files' shape for `finalName`, its random part from `seed`.
inline std::string temporaryNameFor(std::string_view finalName, unsigned seed) {
  unsigned char random[vq::safefile::kTemporaryRandomChars];
  for (unsigned char &byte : random) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 16);
  }
  return vq::safefile::temporaryName(finalName, random);
}

} // namespace vq::testing
