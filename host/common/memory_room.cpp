#include "host/common/memory_room.h"

#include "host/common/control_groups.h"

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
// each hierarchy.
std::optional<size_t> groupMemoryLimit() {
  std::optional<size_t> smallest;
  for (const GroupFolders &hierarchy : controlGroupFolders("memory")) {
    for (const fs::path &folder : hierarchy.folders) {
      const std::optional<size_t> limit =
          groupLimit(folder / (hierarchy.v2 ? "memory.max" : "memory.limit_in_bytes"));
      if (limit && (!smallest || *limit < *smallest)) {
        smallest = limit;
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
