/*
 * Turns what stat reports for a path into a comparable stamp; a failed stat gives the same default
 * stamp as a non-regular file.
 */
#include "playerkit/file_stamp.h"

#include <sys/stat.h>

namespace vq::host {

FileStamp stampOf(const std::string &path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return FileStamp{};
  }
  constexpr int64_t kNsPerSecond = 1000000000;
  return FileStamp{true, info.st_dev, info.st_ino, info.st_size,
                   static_cast<int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec};
}

} // namespace vq::host
