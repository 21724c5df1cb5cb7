/*
 * Makes a write past the file size limit come back as an ordinary errno and puts that errno into
 * words; the EFBIG wording relies on the signal being ignored first.
 */
#include "host/common/write_failure.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace vq::host {

void ignoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

std::string writeFailureReason(int error) {
  if (error != EFBIG) {
    return std::strerror(error);
  }
  struct rlimit limit {};
  // The soft limit is read when the message is made, so the text gives the value then in force.
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return "the file size limit of " + std::to_string(limit.rlim_cur) +
           " bytes (ulimit -f) was reached";
  }
  // No limit of ours: the file system's own largest file.
  return "the file would be larger than the file system allows";
}

} // namespace vq::host
