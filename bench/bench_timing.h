// A plain timer for programs without Google Benchmark.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "bench/bench_cases.h"

namespace vq::bench {

constexpr double kBatchSeconds = 0.02;
constexpr int kBatches = 9;

// The shortest time of one call over several batches (other work on the machine only ever
// adds time), each batch long enough for the clock.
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
  double shortest = timeBatch(calls);
  for (int b = 1; b < kBatches; ++b) {
    shortest = std::min(shortest, timeBatch(calls));
  }
  return shortest / static_cast<double>(calls);
}

// The limit for a frame that writes `count` pixels: the fastest plain fill of that many pixels.
inline double fillSeconds(uint32_t *pixels, size_t count) {
  const double byMemset = secondsPerCall([&] {
    memsetPixels(pixels, count);
    touch(pixels);
  });
  const double byFill = secondsPerCall([&] {
    fillPixels(pixels, count, 0xFF00FF00u);
    touch(pixels);
  });
  const double byStores = secondsPerCall([&] {
    storePixels(pixels, count, 0xFF00FF00u);
    touch(pixels);
  });
  return std::min({byMemset, byFill, byStores});
}

} // namespace vq::bench
