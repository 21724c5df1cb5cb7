// The fuzz targets' assertion: a failed check names itself and aborts, and libFuzzer keeps the
// input that got there.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vq::fuzz {

inline void check(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

} // namespace vq::fuzz
