/*
 * Computes how many processors this process can use: the count in its affinity mask, lowered to
 * the tightest CPU quota among its control groups. Quota texts become a ratio of quota to period,
 * meaning processors' worth of time, and groups without a usable quota are passed over. The result
 * is at least 1.
 */
#include "host/common/processors.h"

#include "host/common/control_groups.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vq::host {
namespace {

namespace fs = std::filesystem;

// A file that is absent or cannot be read gives an empty line, which the quota parsers turn into
// no quota.
std::string firstLine(const fs::path &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

int32_t affinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  // Reached when the mask cannot be read; hardware_concurrency may return 0 when the number is
  // unknown, hence the floor of 1.
  return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

// The smallest quota on the way from the process's group up to the hierarchy's root.
std::optional<double> groupQuota() {
  std::optional<double> smallest;
  const auto keep = [&](std::optional<double> quota) {
    if (quota && (!smallest || *quota < *smallest)) {
      smallest = quota;
    }
  };
  for (const GroupFolders &hierarchy : controlGroupFolders("cpu")) {
    for (const fs::path &folder : hierarchy.folders) {
      if (hierarchy.v2) {
        keep(cpuMaxQuota(firstLine(folder / "cpu.max")));
      } else {
        keep(cfsQuota(firstLine(folder / "cpu.cfs_quota_us"),
                      firstLine(folder / "cpu.cfs_period_us")));
      }
    }
  }
  return smallest;
}

std::optional<double> positiveRatio(const std::string &quota, const std::string &period) {
  try {
    size_t used = 0;
    const long long q = std::stoll(quota, &used);
    // The whole text must be a number, so "100000us" is rejected rather than read as 100000.
    if (used != quota.size()) {
      return std::nullopt;
    }
    const long long p = std::stoll(period, &used);
    // A v1 quota of -1 means no limit and ends here as no quota; the test on `p` also prevents
    // division by zero.
    if (used != period.size() || q <= 0 || p <= 0) {
      return std::nullopt;
    }
    return static_cast<double>(q) / static_cast<double>(p);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

} // namespace

std::optional<double> cpuMaxQuota(const std::string &text) {
  std::istringstream in(text);
  std::string quota, period;
  // "150000 100000" gives 1.5, while "max 100000" gives no quota.
  if (!(in >> quota >> period) || quota == "max") {
    return std::nullopt;
  }
  return positiveRatio(quota, period);
}

std::optional<double> cfsQuota(const std::string &quota, const std::string &period) {
  return positiveRatio(quota, period);
}

int32_t processorsWithin(int32_t affinity, std::optional<double> quota) {
  int32_t count = std::max(affinity, 1);
  if (quota) {
    // A partial processor rounds up, so 1.5 becomes 2; the small subtraction stops a ratio a hair
    // above 2 from becoming 3. Clamping before the cast keeps huge ratios within int32_t.
    const double whole = std::ceil(*quota - 1e-9);
    count = std::min(count, static_cast<int32_t>(std::clamp(whole, 1.0, 1e6)));
  }
  return std::max(count, 1);
}

int32_t usableProcessors() { return processorsWithin(affinityProcessors(), groupQuota()); }

} // namespace vq::host
