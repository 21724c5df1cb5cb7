// Where this process's control-group limits lie: for a controller ("cpu", "memory"), the folders
// of its own group and of every group above it, up to the hierarchy's root, in the cgroup v2
// hierarchy and in a v1 hierarchy that has the controller. Found through /proc/self/mountinfo
// (where each hierarchy is mounted, and which part of it: a container sees only its own
// subtree) and /proc/self/cgroup (the process's group in each).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vq::host {

struct GroupFolders {
  bool v2 = false; // the v2 hierarchy (cpu.max, memory.max), else a v1 one
  std::vector<std::filesystem::path> folders; // the process's own group first
};

// The v2 hierarchy's folders first, then the v1 hierarchy's with `controller`; a hierarchy that
// is not mounted is left out.
std::vector<GroupFolders> controlGroupFolders(const std::string &controller);

} // namespace vq::host
