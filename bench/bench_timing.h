// A plain timer for programs without Google Benchmark: the median time of one call over a few
// batches, each long enough for the clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace vq::bench {

constexpr double kBatchSeconds = 0.02;
constexpr int kBatches = 9;

template <typename Call> double secondsPerCall(Call &&call) {
  using Clock = std::chrono::steady_clock;
  auto timeBatch = [&](long calls) {
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i) {
      call();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  long calls = 1;
  while (timeBatch(calls) < kBatchSeconds / 4 && calls < (1L << 30)) {
    calls *= 2;
  }
  calls *= 4;
  std::vector<double> perCall;
  for (int b = 0; b < kBatches; ++b) {
    perCall.push_back(timeBatch(calls) / static_cast<double>(calls));
  }
  std::nth_element(perCall.begin(), perCall.begin() + kBatches / 2, perCall.end());
  return perCall[kBatches / 2];
}

} // namespace vq::bench
