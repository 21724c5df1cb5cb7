// The render cases of the benchmark without Google Benchmark, so that they also run in the
// Windows build under Wine: every case through the built module's QueryModule, beside a plain
// fill of as many pixels as the frame writes, as one table.
//   render_timing MODULE-PATH [CASE-FILTER]   (only the cases whose name contains the filter)
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/bench_cases.h"
#include "bench/bench_timing.h"

using namespace vq::bench;

constexpr int kRounds = 3;

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s MODULE-PATH [CASE-FILTER]\n", argv[0]);
    return 2;
  }
  const Module module(argv[1]);
  std::printf("%-28s %12s %12s %10s %8s\n", "case", "render_us", "fill_us", "pixels", "ratio");
  for (const FrameSize size : kSizes) {
    for (const Spectrum spectrum : kSpectra) {
      for (const bool enhance : {false, true}) {
        const std::string name = caseName(size, spectrum, enhance);
        if (argc == 3 && name.find(argv[2]) == std::string::npos) {
          continue;
        }
        PreparedCase prepared = prepare(module, size, spectrum, enhance);
        // render and fill in turn, three times: a busy moment of the machine hits both alike
        const auto count = static_cast<size_t>(std::lround(prepared.writtenPixels));
        double render = 1e9;
        double fill = 1e9;
        for (int round = 0; round < kRounds; ++round) {
          render = std::min(render, secondsPerCall([&] {
                              module.render(prepared.pixels, size, prepared.nextRecord());
                              touch(prepared.pixels.data());
                            }));
          fill = std::min(fill, fillSeconds(prepared.pixels.data(), count));
        }
        std::printf("%-28s %12.2f %12.2f %10zu %8.2f\n", name.c_str(), render * 1e6, fill * 1e6,
                    count, render / fill);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
