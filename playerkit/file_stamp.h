// What tells a changed file from the one last read: its identity (device and inode, so a file
// replaced by a rename counts), size and modification time. A program that watches a profile
// compares the stamp of each look with the one taken before its last load.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vq::host {

struct FileStamp {
  bool exists = false; // a regular file (through links) is there
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileStamp &) const = default;
};

// The stamp of `path` now; exists false when there is no regular file there (none, a folder, a
// FIFO, a device).
FileStamp stampOf(const std::string &path);

} // namespace vq::host
