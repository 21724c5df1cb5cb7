#include "safefile/write_failure.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace vq::safefile {

std::string writeFailureReason(int error) {
  if (error != EFBIG) {
    return std::strerror(error);
  }
#if !defined(_WIN32)
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return "the file size limit of " + std::to_string(limit.rlim_cur) +
           " bytes (ulimit -f) was reached";
  }
#endif
  // No limit of ours: the file system's own largest file.
  return "the file would be larger than the file system allows";
}

} // namespace vq::safefile
