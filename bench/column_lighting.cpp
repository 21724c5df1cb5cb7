// How much of the picture the host's analysis lights, per sound file: the share of bars of 10 px
// or more and of bars at the longest bar in the median frame, and the median frame's loudest bar
// (over all frames and over the frames with any bar). The figures in the README's "Why these
// defaults" come from this.
//
//   column_lighting FILE...                          the defaults: log bands, loudness window
//   column_lighting --linear --db -70 -10 FILE...    the player-like analysis
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "host/input/audio_decoder.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/loudness.h"

namespace {

using namespace vq::host;

constexpr int kLitBar = 10; // pixels

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void measure(const std::string &path, Bands bands, std::optional<DbScale> byHand) {
  SoundSummary summary;
  {
    AudioDecoder first(path);
    summary = summarise(first);
  }
  AudioDecoder second(path);
  const FrameRate fps{30, 1};
  const DbScale scale = byHand.value_or(scaleFor(summary));
  FrameAnalyser analyser(second, AnalysisSettings{fps, 0.0, bands, scale});
  const int64_t frames = framesOf(summary.samples, summary.sampleRate, fps);
  std::vector<double> lit;
  std::vector<double> atTop;
  std::vector<double> loudest;
  std::vector<double> loudestSounding;
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  for (int64_t k = 0; k < frames; ++k) {
    analyser.record(k, record);
    const auto first = record.begin() + VQ_FIRST_SPECTRUM_OFFSET;
    const auto last = first + VQ_SPECTRUM_BINS;
    lit.push_back(static_cast<double>(
                      std::count_if(first, last, [](uint8_t bar) { return bar >= kLitBar; })) /
                  VQ_SPECTRUM_BINS);
    atTop.push_back(static_cast<double>(std::count(first, last, scale.longestBar)) /
                    VQ_SPECTRUM_BINS);
    loudest.push_back(*std::max_element(first, last));
    if (loudest.back() > 0.0) {
      loudestSounding.push_back(loudest.back());
    }
  }
  std::printf(
      "%s: %.1f LUFS, peak %.1f dBFS; median frame: %.1f%% of bars >= %d px, %.1f%% at "
      "the longest, loudest bar %.0f (%.0f over the %.0f%% of frames with any bar)\n",
      path.c_str(), summary.loudnessLufs.value_or(-INFINITY), 20.0 * std::log10(summary.peak),
      100.0 * median(lit), kLitBar, 100.0 * median(atTop), median(loudest), median(loudestSounding),
      frames > 0 ? 100.0 * static_cast<double>(loudestSounding.size()) / static_cast<double>(frames)
                 : 0.0);
}

} // namespace

int main(int argc, char **argv) {
  Bands bands = Bands::Log;
  std::optional<DbScale> byHand;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--linear") {
      bands = Bands::Linear;
    } else if (argument == "--db" && i + 2 < argc) {
      byHand = DbScale{std::stod(argv[i + 1]), std::stod(argv[i + 2])};
      i += 2;
    } else {
      try {
        measure(argument, bands, byHand);
      } catch (const std::exception &error) {
        std::fprintf(stderr, "column_lighting: %s\n", error.what());
        status = 1;
      }
    }
  }
  return status;
}
