// Frames for the tests: a host's pixel buffer filled with a sentinel, an analysis record built bin
// by bin, and pictures written as rows of symbols that a reader can check by eye.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/velquorandine.h"

namespace vq::testing {

// What the host put in the buffer before the frame; any pixel still holding it was not written.
constexpr uint32_t kUntouched = 0x12345678u;
// A white peak marker.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Frame {
  int32_t width;
  int32_t height;
  int32_t pitch;
  std::vector<uint32_t> pixels;

  Frame(int32_t w, int32_t h, int32_t p = -1)
      : width(w), height(h), pitch(p < 0 ? w : p),
        pixels(static_cast<size_t>(pitch > 0 ? pitch : 0) * static_cast<size_t>(h > 0 ? h : 0),
               kUntouched) {}

  uint32_t at(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)];
  }
  void clear() { pixels.assign(pixels.size(), kUntouched); }
};

// An analysis record: the first spectrum drawn upward, the second downward.
struct Spectra {
  AnalysisRecord record{};

  Spectra &upper(int bin, uint8_t value) {
    record.firstSpectrum[bin] = value;
    return *this;
  }
  Spectra &lower(int bin, uint8_t value) {
    record.secondSpectrum[bin] = value;
    return *this;
  }
  // bins[i] holds upperValues[i] in the first spectrum and lowerValues[i] in the second.
  static Spectra at(const std::vector<int> &bins, const std::vector<uint8_t> &upperValues,
                    const std::vector<uint8_t> &lowerValues) {
    Spectra spectra;
    for (size_t i = 0; i < bins.size(); ++i) {
      spectra.upper(bins[i], upperValues[i]).lower(bins[i], lowerValues[i]);
    }
    return spectra;
  }
  const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(&record); }
};

// The frame as rows of symbols: '.' untouched, 'W' a white marker, a digit d palette entry d,
// '?' anything else; columns separated by single spaces.
inline std::vector<std::string> picture(const Frame &frame, const std::vector<uint32_t> &palette) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < frame.height; ++y) {
    std::string row;
    for (int32_t x = 0; x < frame.width; ++x) {
      const uint32_t pixel = frame.at(x, y);
      char symbol = '?';
      if (pixel == kUntouched) {
        symbol = '.';
      } else if (pixel == kWhite) {
        symbol = 'W';
      } else {
        for (size_t d = 0; d < palette.size() && d < 10; ++d) {
          if (palette[d] == pixel) {
            symbol = static_cast<char>('0' + d);
            break;
          }
        }
      }
      if (x > 0) {
        row += ' ';
      }
      row += symbol;
    }
    rows.push_back(row);
  }
  return rows;
}

} // namespace vq::testing
