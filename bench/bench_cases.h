// What the render benchmarks measure, shared by the Google Benchmark program (native) and the
// plain timing program (built for Windows too, run under Wine): the built module loaded by path
// and driven through QueryModule, the frame sizes and spectra, and the fill that is the limit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <limits.h>
#endif

#include "loader/module_library.h"
#include "module/velquorandine.h"

namespace vq::bench {

struct FrameSize {
  int32_t width;
  int32_t height;
};

constexpr FrameSize kSizes[] = {{576, 256}, {1280, 720}, {1920, 1080}, {3840, 2160}};

enum class Spectrum { Worst, Typical, Silent };

constexpr Spectrum kSpectra[] = {Spectrum::Worst, Spectrum::Typical, Spectrum::Silent};

inline const char *nameOf(Spectrum spectrum) {
  switch (spectrum) {
  case Spectrum::Worst:
    return "worst";
  case Spectrum::Typical:
    return "typical";
  case Spectrum::Silent:
    return "silent";
  }
  return "?";
}

// Frames before anything is timed: the markers of the previous case sink at most 255 rows.
constexpr int kSettlingFrames = 300;
// The typical case cycles through this many different records, so the markers keep moving.
constexpr size_t kTypicalRecords = 64;
// Typical bins are uniform in 0 .. 170: mean 85.
constexpr int kTypicalHighest = 170;

// The records one case cycles through: all bins 255, random bins, or all bins 0.
inline std::vector<AnalysisRecord> recordsFor(Spectrum spectrum) {
  if (spectrum != Spectrum::Typical) {
    AnalysisRecord record{};
    const uint8_t value = spectrum == Spectrum::Worst ? 255 : 0;
    std::memset(record.firstSpectrum, value, sizeof record.firstSpectrum);
    std::memset(record.secondSpectrum, value, sizeof record.secondSpectrum);
    return {record};
  }
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> bin(0, kTypicalHighest);
  std::vector<AnalysisRecord> records(kTypicalRecords);
  for (AnalysisRecord &record : records) {
    for (uint8_t &b : record.firstSpectrum) {
      b = static_cast<uint8_t>(bin(random));
    }
    for (uint8_t &b : record.secondSpectrum) {
      b = static_cast<uint8_t>(bin(random));
    }
  }
  return records;
}

// The limit a frame is held against: the same number of pixels written in one plain fill. Three
// plain fills are timed and the fastest counts, as each C library's memset and each target's
// vectorised loop differ: memset (white pixels), std::fill of 32-bit pixels, and a loop of
// 16-byte stores four to a turn.
inline void memsetPixels(uint32_t *pixels, size_t count) {
  std::memset(pixels, 0xFF, count * sizeof *pixels);
}

// (GCC vectorises it from -O3; clang already does at -O2.)
#if defined(__GNUC__) && !defined(__clang__)
#define VQ_VECTORISED __attribute__((optimize("O3")))
#else
#define VQ_VECTORISED
#endif

VQ_VECTORISED inline void fillPixels(uint32_t *pixels, size_t count, uint32_t colour) {
  std::fill_n(pixels, count, colour);
}

inline void storePixels(uint32_t *pixels, size_t count, uint32_t colour) {
  const uint32_t quad[4] = {colour, colour, colour, colour};
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    std::memcpy(pixels + i, quad, sizeof quad);
    std::memcpy(pixels + i + 4, quad, sizeof quad);
    std::memcpy(pixels + i + 8, quad, sizeof quad);
    std::memcpy(pixels + i + 12, quad, sizeof quad);
  }
  for (; i < count; ++i) {
    pixels[i] = colour;
  }
}

// Keeps the compiler from dropping writes that nothing reads.
inline void touch(void *pointer) { asm volatile("" : : "r"(pointer) : "memory"); }

// The built module, loaded by path the way a host loads it, and kept loaded.
class Module {
public:
  explicit Module(const char *path) {
    loader::ModuleLibrary library(path);
    if (!library.ok()) {
      std::fprintf(stderr, "%s\n", library.error().c_str());
      std::exit(1);
    }
    library.keepLoaded();
    descriptor_ = library.descriptor();
  }

  void render(std::vector<uint32_t> &pixels, FrameSize size, const AnalysisRecord &record) const {
    descriptor_->render(pixels.data(), size.width, size.height, size.width,
                        reinterpret_cast<const uint8_t *>(&record));
  }

  // Sets Enhance (every other setting at its default) through a profile file, as a host would.
  void setEnhance(bool enhance) const {
    const char *name = "velquorandine-bench.ini";
    if (FILE *file = std::fopen(name, "w")) {
      std::fprintf(file, "[Velquorandine]\nEnhance=%d\n", enhance ? 1 : 0);
      std::fclose(file);
    }
    descriptor_->loadSettings(absolute(name).c_str());
    std::remove(name);
  }

private:
  static std::string absolute(const char *name) {
#if defined(_WIN32)
    char full[MAX_PATH];
    return GetFullPathNameA(name, MAX_PATH, full, nullptr) != 0 ? full : name;
#else
    char full[PATH_MAX];
    return realpath(name, full) != nullptr ? full : name;
#endif
  }

  const ModuleDescriptor *descriptor_;
};

// One render case made ready: the module at this size and setting, settled, with the records
// it cycles through and the number of pixels a frame writes (the mean over the cycle).
struct PreparedCase {
  FrameSize size;
  std::vector<AnalysisRecord> records;
  std::vector<uint32_t> pixels;
  double writtenPixels = 0;
  size_t next = 0;

  const AnalysisRecord &nextRecord() {
    const AnalysisRecord &record = records[next];
    next = next + 1 == records.size() ? 0 : next + 1;
    return record;
  }
};

inline PreparedCase prepare(const Module &module, FrameSize size, Spectrum spectrum, bool enhance) {
  PreparedCase prepared{
      size, recordsFor(spectrum),
      std::vector<uint32_t>(static_cast<size_t>(size.width) * static_cast<size_t>(size.height)), 0,
      0};
  module.setEnhance(enhance);
  for (int i = 0; i < kSettlingFrames; ++i) {
    module.render(prepared.pixels, size, prepared.nextRecord());
  }
  // every pixel the module writes has 0xFF on top, so a cleared buffer shows what it wrote
  size_t written = 0;
  for (size_t i = 0; i < prepared.records.size(); ++i) {
    std::fill(prepared.pixels.begin(), prepared.pixels.end(), 0u);
    module.render(prepared.pixels, size, prepared.nextRecord());
    for (uint32_t pixel : prepared.pixels) {
      written += pixel != 0 ? 1 : 0;
    }
  }
  prepared.writtenPixels =
      static_cast<double>(written) / static_cast<double>(prepared.records.size());
  return prepared;
}

inline std::string caseName(FrameSize size, Spectrum spectrum, bool enhance) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "/" + nameOf(spectrum) +
         (enhance ? "/enhance" : "/plain");
}

} // namespace vq::bench
