// Checks a picture of the live window (a screen grab or a screenshot of key S) for the
// analyser of a steady tone:
//
//   live_shot_check PICTURE FREQUENCY_HZ SAMPLE_RATE ENHANCE COLOUR [help | whole]
//
// - the centre row (height / 2) is lit across the width: the lower markers of the silent
//   columns and the lower bars of the tone's;
// - every column whose spectrum bin (by the module's column-to-bin rule, with ENHANCE 0 or 1)
//   is one of the two bins nearest the tone has a bar at least kMinBarRows rows above the
//   centre row, and every column whose bin lies well away from the tone has nothing lit off
//   the centre row;
// - COLOUR "red" asks that the bar rows next to the centre row be red (the default gradient's
//   start); RRGGBB that every bar pixel have that colour (a gradient of one hue, full value);
// - with "help", that the key help stands over the picture: text lit in the bottom sixth of the
//   rows, which the columns away from the tone then may show (and are not checked for);
// - with "whole", that the tone's bars end inside the picture, neither reaching row 0 nor
//   (with the lower marker) the last row: bars longer than the half height would be cut flat
//   at both edges, which a tone below its decibel window's ceiling must never be.
// The window shows the module's frame scaled up by the host's rule for the window's size
// (playerkit/drawing_size.h): every block of the picture must be of one colour, and the checks
// above are made on the module's frame that the blocks show.
// Exits 0 when all hold; otherwise prints what differs and exits 1 (2 for bad arguments).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "playerkit/drawing_size.h"
#include "tests/support/screen_picture.h"

namespace {

constexpr int kWindowSize = 512;
constexpr int kMaxBin = 255;
constexpr int kMinBarRows = 20; // a tone at -6 dB stands far above this
constexpr int kAwayBins = 6;    // columns this many bins from the tone or more are silent
constexpr double kMinCentreLit = 0.98;
constexpr int kColourTolerance = 8;
constexpr int kHelpBandShare = 6;      // the help lies in the bottom sixth of the rows
constexpr double kMinHelpShare = 0.02; // letters light at least this share of it

using Picture = vq::testing::ScreenPicture;

bool readPicture(const char *path, Picture &picture) {
  return vq::testing::readScreenPicture(path, picture);
}

// The module's frame that `picture` shows scaled up as `drawn` says. A block whose pixels are
// not all alike is a fault; with `help`, the bottom band, where the key help is drawn over the
// blocks at the window's own size, is taken as it is.
Picture moduleFrame(const Picture &picture, const vq::host::DrawingSize &drawn, bool help,
                    std::vector<std::string> &faults) {
  Picture frame;
  frame.width = drawn.width;
  frame.height = drawn.height;
  frame.rgb.resize(3 * static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  const int helpTop = help ? picture.height - picture.height / kHelpBandShare : picture.height;
  int mixed = 0;
  std::string firstMixed;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // the block's pixels inside the picture; its first one gives the colour
      const int left = std::max(0, x * drawn.factorX - drawn.cropLeft);
      const int top = std::max(0, y * drawn.factorY - drawn.cropTop);
      const int right = std::min(picture.width, (x + 1) * drawn.factorX - drawn.cropLeft);
      const int bottom = std::min(picture.height, (y + 1) * drawn.factorY - drawn.cropTop);
      const uint8_t *const first = picture.at(left, top);
      std::memcpy(&frame.rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(frame.width) +
                                  static_cast<size_t>(x))],
                  first, 3);
      bool alike = true;
      for (int py = top; py < bottom && py < helpTop && alike; ++py) {
        for (int px = left; px < right && alike; ++px) {
          alike = std::memcmp(picture.at(px, py), first, 3) == 0;
        }
      }
      if (!alike) {
        ++mixed;
        if (firstMixed.empty()) {
          firstMixed = "block (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
      }
    }
  }
  if (mixed > 0) {
    faults.push_back(std::to_string(mixed) + " blocks of " + std::to_string(drawn.factorX) + "x" +
                     std::to_string(drawn.factorY) + " pixels are not of one colour, the first " +
                     firstMixed);
  }
  return frame;
}

// The module's column-to-bin rule.
int binOf(int x, int width, bool enhance) {
  const double t = static_cast<double>(x) / width * kMaxBin;
  if (!enhance) {
    return static_cast<int>(t);
  }
  const double bin = t / std::log(static_cast<double>(width + 1 - x));
  return bin > kMaxBin ? kMaxBin : static_cast<int>(bin);
}

bool sameColour(const uint8_t *p, unsigned colour) {
  const int want[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                       static_cast<int>(colour & 0xFF)};
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - want[c]) > kColourTolerance) {
      return false;
    }
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  const std::string extra = argc == 7 ? argv[6] : "";
  const bool help = extra == "help";
  const bool whole = extra == "whole";
  if (argc != 6 && !help && !whole) {
    std::fprintf(stderr,
                 "usage: %s PICTURE FREQUENCY_HZ SAMPLE_RATE ENHANCE COLOUR [help | whole]\n",
                 argv[0]);
    return 2;
  }
  Picture shown;
  if (!readPicture(argv[1], shown)) {
    return 1;
  }
  std::vector<std::string> faults;
  const vq::host::DrawingSize drawn = vq::host::fillingDrawingSize(shown.width, shown.height);
  const Picture picture = drawn.scaled() ? moduleFrame(shown, drawn, help, faults) : shown;
  const double toneBin = std::atof(argv[2]) * kWindowSize / std::atof(argv[3]);
  const bool enhance = std::atoi(argv[4]) != 0;
  const std::string colourText = argv[5];
  const bool red = colourText == "red";
  const unsigned colour = red ? 0 : static_cast<unsigned>(std::strtoul(argv[5], nullptr, 16));
  const int width = picture.width;
  const int centre = picture.height / 2;

  int centreLit = 0;
  for (int x = 0; x < width; ++x) {
    centreLit += picture.lit(x, centre) ? 1 : 0;
  }
  if (centreLit < kMinCentreLit * width) {
    faults.push_back("centre row " + std::to_string(centre) + ": only " +
                     std::to_string(centreLit) + " of " + std::to_string(width) + " pixels lit");
  }

  const int near0 = static_cast<int>(std::floor(toneBin));
  int toneColumns = 0;
  int wrongColour = 0;
  int barPixels = 0;
  std::string firstWrong;
  for (int x = 0; x < width; ++x) {
    const int bin = binOf(x, width, enhance);
    if (bin == near0 || bin == near0 + 1) {
      ++toneColumns;
      int rows = 0;
      while (rows < centre && picture.lit(x, centre - 1 - rows)) {
        ++rows;
      }
      if (rows < kMinBarRows) {
        faults.push_back("column " + std::to_string(x) + " (bin " + std::to_string(bin) +
                         ", the tone's): a bar of " + std::to_string(rows) +
                         " rows above the "
                         "centre, want " +
                         std::to_string(kMinBarRows) + " or more");
        continue;
      }
      if (whole) {
        int below = 0;
        while (centre + 1 + below < picture.height && picture.lit(x, centre + 1 + below)) {
          ++below;
        }
        if (rows == centre || centre + 1 + below == picture.height) {
          faults.push_back("column " + std::to_string(x) + " (bin " + std::to_string(bin) +
                           "): bars of " + std::to_string(rows) + " and " + std::to_string(below) +
                           " rows, cut at the edge of a picture " + std::to_string(picture.height) +
                           " rows high");
        }
      }
      // The bar's pixels, without its top row (where a marker may stand).
      for (int y = centre - rows + 1; y < centre; ++y) {
        const uint8_t *p = picture.at(x, y);
        ++barPixels;
        const bool fine =
            red ? (y < centre - 3 || (p[0] > 2 * p[1] && p[0] > 2 * p[2])) : sameColour(p, colour);
        if (!fine) {
          ++wrongColour;
          if (firstWrong.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is %02X%02X%02X", x, y, p[0], p[1],
                          p[2]);
            firstWrong = text;
          }
        }
      }
    } else if (std::abs(bin - toneBin) >= kAwayBins) {
      const int checkedRows =
          help ? picture.height - picture.height / kHelpBandShare : picture.height;
      for (int y = 0; y < checkedRows; ++y) {
        if (y != centre && picture.lit(x, y)) {
          faults.push_back("column " + std::to_string(x) + " (bin " + std::to_string(bin) +
                           ", away from the tone): lit at row " + std::to_string(y));
          break;
        }
      }
    }
  }
  if (help) {
    int text = 0;
    const int band = picture.height / kHelpBandShare;
    for (int y = picture.height - band; y < picture.height; ++y) {
      for (int x = 0; x < width; ++x) {
        text += picture.lit(x, y) ? 1 : 0;
      }
    }
    if (text < kMinHelpShare * band * width) {
      faults.push_back("no key help in the bottom " + std::to_string(band) + " rows (" +
                       std::to_string(text) + " pixels lit)");
    }
  }
  if (toneColumns == 0) {
    faults.push_back("no column shows the tone's bins at width " + std::to_string(width));
  }
  if (wrongColour > 0) {
    faults.push_back(std::to_string(wrongColour) + " of " + std::to_string(barPixels) +
                     " bar pixels not " + colourText + ", e.g. " + firstWrong);
  }

  constexpr size_t kShown = 5;
  for (size_t i = 0; i < faults.size() && i < kShown; ++i) {
    std::printf("%s: %s\n", argv[1], faults[i].c_str());
  }
  if (faults.size() > kShown) {
    std::printf("%s: ... and %zu more\n", argv[1], faults.size() - kShown);
  }
  if (faults.empty()) {
    std::printf("%s: %dx%d, drawn at %dx%d, analyser of the tone (bin %.1f) in %d columns, "
                "Enhance %d, %s bars%s\n",
                argv[1], shown.width, shown.height, width, picture.height, toneBin, toneColumns,
                enhance ? 1 : 0, colourText.c_str(),
                help ? ", key help" : (whole ? ", whole bars" : ""));
  }
  return faults.empty() ? 0 : 1;
}
