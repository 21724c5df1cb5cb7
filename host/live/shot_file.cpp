/*
 * Claims a screenshot name by creating the file itself, trying numbered names in turn until one
 * opens, so two callers at the same moment get different paths.
 */
#include "host/live/shot_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr int kMaxTries = 10000;
constexpr mode_t kFileMode = 0666; // less the umask, as any file the user makes

} // namespace

std::string claimShotFile(const std::string &folder, const std::string &stem, double seconds) {
  char time[32];
  // NaN and infinity are shown as 0.0; rounding can carry, so 12.96 gives "13.0".
  std::snprintf(time, sizeof time, "%.1f", std::isfinite(seconds) ? seconds : 0.0);
  const std::filesystem::path base = std::filesystem::path(folder) / (stem + "_at_" + time + "s");
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string path =
        base.string() + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".png";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name leads on to the next number; other errors, such as a missing folder, end
    // the search at once.
    if (errno != EEXIST) {
      throw HostError("cannot make the screenshot '" + path + "': " + std::strerror(errno));
    }
  }
  throw HostError("no free screenshot name left for '" + base.string() + "*.png'");
}

} // namespace vq::host
