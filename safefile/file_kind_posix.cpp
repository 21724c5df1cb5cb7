/*
 * Puts a file's kind into words, from a mode already at hand or from a path whose status is read
 * first; an empty text means a regular file.
 */
#include "safefile/file_kind.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vq::safefile {

std::string notRegularText(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "it is a folder";
  }
  if (S_ISFIFO(mode)) {
    return "it is a FIFO (named pipe), not a regular file";
  }
  if (S_ISCHR(mode)) {
    return "it is a character device, not a regular file";
  }
  if (S_ISBLK(mode)) {
    return "it is a block device, not a regular file";
  }
  if (S_ISSOCK(mode)) {
    return "it is a socket, not a regular file";
  }
  return S_ISREG(mode) ? std::string() : "it is not a regular file";
}

std::string notARegularFile(const std::string &path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that a component before the last is no folder, as in "song.ogg/x", so nothing
    // can exist there either.
    return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
  }
  return notRegularText(info.st_mode);
}

} // namespace vq::safefile
