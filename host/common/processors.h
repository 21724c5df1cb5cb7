// The processors this process may use, counted as the system lets it use them: the CPUs of its
// affinity mask (taskset, a container's cpuset), and no more than the CPU time its control
// group's quota gives (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us), on its
// own group or any above it. std::thread::hardware_concurrency() counts every CPU of the
// machine instead, which makes a render under `taskset -c 0,1` start threads and memory for 15.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vq::host {

// The processors this process may use now, at least 1.
int32_t usableProcessors();

// The CPUs that a cgroup v2 cpu.max ("QUOTA PERIOD", or "max PERIOD" for none) gives, or none.
std::optional<double> cpuMaxQuota(const std::string &text);
// The CPUs of a cgroup v1 quota and period (cpu.cfs_quota_us, -1 for none; cpu.cfs_period_us).
std::optional<double> cfsQuota(const std::string &quota, const std::string &period);
// `affinity` CPUs, no more than a `quota` of CPU time (rounded up: 1.5 CPUs keep 2 busy), at
// least 1.
int32_t processorsWithin(int32_t affinity, std::optional<double> quota);

} // namespace vq::host
