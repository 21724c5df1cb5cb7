#include "host/common/memory_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace vq::host {
namespace {

namespace fs = std::filesystem;

// A number of bytes from a control group file ("max", or too large to be a limit: none).
std::optional<size_t> groupLimit(const fs::path &file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || text == "max") {
    return std::nullopt;
  }
  try {
    size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used != text.size() || value >= (1ULL << 62)) {
      return std::nullopt;
    }
    return static_cast<size_t>(value);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// The smallest memory limit of the groups this process is in, from its own up to the root of
// each hierarchy (mounted where /sys/fs/cgroup usually has it).
std::optional<size_t> groupMemoryLimit() {
  std::optional<size_t> smallest;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = controllers.empty();
    if (!v2 && ("," + controllers + ",").find(",memory,") == std::string::npos) {
      continue;
    }
    const fs::path mount =
        v2 ? (fs::exists("/sys/fs/cgroup/cgroup.controllers") ? fs::path("/sys/fs/cgroup")
                                                              : fs::path("/sys/fs/cgroup/unified"))
           : fs::path("/sys/fs/cgroup/memory");
    const fs::path group = fs::path(line.substr(second + 1)).relative_path();
    for (fs::path folder = (mount / group).lexically_normal();; folder = folder.parent_path()) {
      const std::optional<size_t> limit =
          groupLimit(folder / (v2 ? "memory.max" : "memory.limit_in_bytes"));
      if (limit && (!smallest || *limit < *smallest)) {
        smallest = limit;
      }
      if (folder == mount || folder == folder.parent_path()) {
        break;
      }
    }
  }
  return smallest;
}

} // namespace

MemoryRoom memoryRoom() {
  MemoryRoom room;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // Half the machine: the rest is for the other programs, and for the file system's cache that
  // the output goes through.
  room.bytes = pages > 0 && pageSize > 0
                   ? static_cast<size_t>(pages) / 2 * static_cast<size_t>(pageSize)
                   : std::numeric_limits<size_t>::max();
  room.what = "half the machine's memory";
  const auto keep = [&](size_t bytes, const char *what, bool addressSpace) {
    if (bytes < room.bytes) {
      room.bytes = bytes;
      room.what = what;
      room.addressSpace = addressSpace;
    }
  };
  if (const std::optional<size_t> group = groupMemoryLimit()) {
    keep(*group, "its control group's memory limit", false);
  }
  struct rlimit limit {};
  if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    keep(static_cast<size_t>(limit.rlim_cur), "its data limit (ulimit -d)", true);
  }
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    keep(static_cast<size_t>(limit.rlim_cur), "its address-space limit (ulimit -v)", true);
  }
  return room;
}

std::string memoryText(size_t bytes) {
  char text[32];
  const double megabytes = static_cast<double>(bytes) / 1e6;
  if (megabytes >= 1000.0) {
    std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", megabytes);
  }
  return text;
}

} // namespace vq::host
