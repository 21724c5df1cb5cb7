// The memory this process may have: the least of its address-space and data limits (ulimit -v,
// ulimit -d), its control group's memory limit (cgroup v2 memory.max, v1
// memory.limit_in_bytes, on its own group or any above it) and half the machine's memory.
#pragma once

#include <cstddef>
#include <string>

namespace vq::host {

struct MemoryRoom {
  size_t bytes = 0;
  std::string what;          // what sets it: "its address-space limit (ulimit -v)", ...
  bool addressSpace = false; // the limit counts address space (thread stacks, mapped libraries)
};

MemoryRoom memoryRoom();

// "1.2 GB", "340 MB": bytes for a message, in decimal units as ls -h --si and free --si show them.
std::string memoryText(size_t bytes);

} // namespace vq::host
