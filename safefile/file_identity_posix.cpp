/*
 * Remembers input files by device and inode, taken by stat when they are added, and compares later
 * files with that list; the overloads of find for a path and a descriptor only fetch a status and
 * pass it on.
 */
#include "safefile/file_identity.h"

namespace vq::safefile {

bool sameFile(const struct stat &a, const struct stat &b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void InputFiles::add(const std::string &path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    return;
  }
  inputs_.push_back(Identity{info.st_dev, info.st_ino, path});
}

const std::string *InputFiles::find(const struct stat &status) const noexcept {
  for (const Identity &input : inputs_) {
    if (input.device == status.st_dev && input.inode == status.st_ino) {
      // Points into `inputs_`, so a later add may invalidate it. A file added twice is found under
      // its first path.
      return &input.path;
    }
  }
  return nullptr;
}

const std::string *InputFiles::find(const std::string &path) const noexcept {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? find(info) : nullptr;
}

const std::string *InputFiles::find(int descriptor) const noexcept {
  struct stat info {};
  return fstat(descriptor, &info) == 0 ? find(info) : nullptr;
}

} // namespace vq::safefile
