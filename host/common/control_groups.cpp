#include "host/common/control_groups.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace vq::host {
namespace {

namespace fs = std::filesystem;

bool listed(const std::string &list, const std::string &name) {
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

// A hierarchy this process is in: where it is mounted and the process's group there.
struct Group {
  fs::path folder; // the process's own group's folder
  fs::path mount;  // the hierarchy's mount point, where the walk up stops
};

// The process's group of the v2 hierarchy, or of the v1 hierarchy with `controller`.
std::optional<Group> groupOf(bool v2, const std::string &controller) {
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
    if ((v2 && type == "cgroup2") || (!v2 && type == "cgroup" && listed(options, controller))) {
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
    if (v2 ? !controllers.empty() : !listed(controllers, controller)) {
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

} // namespace

std::vector<GroupFolders> controlGroupFolders(const std::string &controller) {
  std::vector<GroupFolders> hierarchies;
  for (const bool v2 : {true, false}) {
    const std::optional<Group> group = groupOf(v2, controller);
    if (!group) {
      continue;
    }
    GroupFolders hierarchy{v2, {}};
    for (fs::path folder = group->folder;; folder = folder.parent_path()) {
      hierarchy.folders.push_back(folder);
      if (folder == group->mount || !folder.has_relative_path() || folder == folder.parent_path()) {
        break;
      }
    }
    hierarchies.push_back(std::move(hierarchy));
  }
  return hierarchies;
}

} // namespace vq::host
