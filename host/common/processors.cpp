#include "host/common/processors.h"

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
  return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

// A control group hierarchy this process is in: where it is mounted and the process's group.
struct Group {
  fs::path folder; // the process's own group's folder
  fs::path mount;  // the hierarchy's mount point, where the walk up stops
};

// The process's group of the v2 hierarchy, or of the v1 hierarchy with the cpu controller, as
// /proc/self/mountinfo and /proc/self/cgroup say.
std::optional<Group> cpuGroup(bool v2) {
  std::ifstream mounts("/proc/self/mountinfo");
  fs::path mount;
  fs::path root;
  for (std::string line; std::getline(mounts, line);) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) {
      continue;
    }
    std::istringstream before(line.substr(0, dash));
    std::istringstream after(line.substr(dash + 3));
    std::string id, parent, device, mountRoot, point, type, source, options;
    before >> id >> parent >> device >> mountRoot >> point;
    after >> type >> source >> options;
    const bool hasCpu = ("," + options + ",").find(",cpu,") != std::string::npos;
    if ((v2 && type == "cgroup2") || (!v2 && type == "cgroup" && hasCpu)) {
      mount = point;
      root = mountRoot;
      break;
    }
  }
  if (mount.empty()) {
    return std::nullopt;
  }
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool match =
        v2 ? controllers.empty() : ("," + controllers + ",").find(",cpu,") != std::string::npos;
    if (!match) {
      continue;
    }
    // The group's path is from the hierarchy's root; the mount shows the part under `root`.
    const fs::path path = fs::path(line.substr(second + 1)).lexically_relative(root);
    const std::string relative = path.string();
    if (relative.empty() || relative.starts_with("..")) {
      return Group{mount, mount};
    }
    return Group{(mount / path).lexically_normal(), mount};
  }
  return std::nullopt;
}

// The smallest quota on the way from the process's group up to the hierarchy's root.
std::optional<double> groupQuota() {
  std::optional<double> smallest;
  const auto keep = [&](std::optional<double> quota) {
    if (quota && (!smallest || *quota < *smallest)) {
      smallest = quota;
    }
  };
  for (const bool v2 : {true, false}) {
    const std::optional<Group> group = cpuGroup(v2);
    if (!group) {
      continue;
    }
    for (fs::path folder = group->folder;; folder = folder.parent_path()) {
      if (v2) {
        keep(cpuMaxQuota(firstLine(folder / "cpu.max")));
      } else {
        keep(cfsQuota(firstLine(folder / "cpu.cfs_quota_us"),
                      firstLine(folder / "cpu.cfs_period_us")));
      }
      if (folder == group->mount || !folder.has_relative_path() || folder == folder.parent_path()) {
        break;
      }
    }
  }
  return smallest;
}

std::optional<double> positiveRatio(const std::string &quota, const std::string &period) {
  try {
    size_t used = 0;
    const long long q = std::stoll(quota, &used);
    if (used != quota.size()) {
      return std::nullopt;
    }
    const long long p = std::stoll(period, &used);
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
    const double whole = std::ceil(*quota - 1e-9);
    count = std::min(count, static_cast<int32_t>(std::clamp(whole, 1.0, 1e6)));
  }
  return std::max(count, 1);
}

int32_t usableProcessors() { return processorsWithin(affinityProcessors(), groupQuota()); }

} // namespace vq::host
