// Google Benchmark: render in steady state through the built module's QueryModule, every case
// beside the limit (a plain fill of as many pixels as the frame writes, timed in the same
// process just before the case), and the palette rebuild linked from the display library.
//   render_benchmark MODULE-PATH [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/bench_cases.h"
#include "bench/bench_timing.h"
#include "display/palette.h"
#include "settings/profile.h"

namespace {

using namespace vq::bench;

void renderCase(benchmark::State &state, const Module *module, FrameSize size, Spectrum spectrum,
                bool enhance) {
  PreparedCase prepared = prepare(*module, size, spectrum, enhance);
  const auto count = static_cast<size_t>(std::lround(prepared.writtenPixels));
  const double fill = fillSeconds(prepared.pixels.data(), count);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    module->render(prepared.pixels, size, prepared.nextRecord());
    benchmark::DoNotOptimize(prepared.pixels.data());
    benchmark::ClobberMemory();
  }
  const double render =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["pixels"] = static_cast<double>(count);
  state.counters["fill_us"] = fill * 1e6;
  state.counters["ratio"] = render / fill;
}

// One rebuild per iteration: the height alternates between two of the same size class.
void paletteRebuild(benchmark::State &state) {
  const auto height = static_cast<int32_t>(state.range(0));
  vq::GradientPalette palette = vq::kNoPalette;
  bool odd = false;
  for (auto _ : state) {
    vq::refreshPalette(palette, vq::kDefaultSettings, odd ? height + 2 : height);
    odd = !odd;
    benchmark::DoNotOptimize(palette.entries);
  }
  vq::releasePalette(palette);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s MODULE-PATH [benchmark options]\n", argv[0]);
    return 2;
  }
  static const Module module(argv[1]);
  for (const FrameSize size : kSizes) {
    for (const Spectrum spectrum : kSpectra) {
      for (const bool enhance : {false, true}) {
        benchmark::RegisterBenchmark(("render/" + caseName(size, spectrum, enhance)).c_str(),
                                     renderCase, &module, size, spectrum, enhance)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::RegisterBenchmark("palette_rebuild", paletteRebuild)
      ->Arg(256)
      ->Arg(480)
      ->Arg(720)
      ->Arg(1080)
      ->Arg(1440)
      ->Arg(2160)
      ->Unit(benchmark::kMicrosecond);
  argv[1] = argv[0];
  int remaining = argc - 1;
  benchmark::Initialize(&remaining, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
