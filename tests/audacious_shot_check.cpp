// Looks at screen grabs of the plugin's place in Audacious's interface:
//
//   audacious_shot_check area WINDOW.png
//       prints "WIDTH HEIGHT X Y", the plugin's drawing area inside a grab of the window that
//       holds it: the largest block of rows, and then of columns, in which (nearly) no pixel has
//       one of the interface's colours, the light and middle greys of its title, frames and
//       borders (GTK's and Qt's default themes). The module draws black, white markers and
//       saturated colours, none of them such a grey, with every profile the tests use; a frame's
//       one-pixel black line beside the area may be taken with it. Exits 1 when there is no such
//       block.
//   audacious_shot_check colour PICTURE.png RRGGBB
//       the analyser drawn in one colour: at least kMinColoured pixels of colour RRGGBB, and
//       every lit pixel (a channel above kLitLevel) either that colour or a white peak marker.
//       This is what a profile with MinHue = MaxHue, Saturation 1 and Brightness 1 draws.
//   audacious_shot_check tallest PICTURE.png
//       prints the rows of the tallest bar above the centre row (height / 2): the lit pixels
//       right above it in one column.
//
// Exits 0 when the picture is as asked; otherwise prints what differs and exits 1 (2 for bad
// arguments).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/screen_picture.h"

namespace {

using vq::testing::ScreenPicture;
constexpr int kLitLevel = ScreenPicture::kLitLevel;
// The interface's greys: channels this close together, their mean in this range.
constexpr int kGreySpread = 16;
constexpr int kDarkestGrey = 100;
constexpr int kLightestGrey = 250;
constexpr double kMaxInterfaceShare = 0.02;
constexpr int kMinArea = 16;        // rows and columns of the smallest area taken for one
constexpr int kColourTolerance = 8; // per channel
constexpr int kMinColoured = 200;
constexpr int kWhite = 255 - kColourTolerance;

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// One pixel of a grab.
Rgb rgbAt(const ScreenPicture &picture, int x, int y) {
  const uint8_t *p = picture.at(x, y);
  return Rgb{p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The longest run of indices in [0, count) for which `inside` holds: its start and length.
template <typename Inside> std::pair<int, int> longestRun(int count, Inside inside) {
  int bestStart = 0;
  int bestLength = 0;
  int start = 0;
  for (int i = 0; i <= count; ++i) {
    if (i < count && inside(i)) {
      continue;
    }
    if (i - start > bestLength) {
      bestStart = start;
      bestLength = i - start;
    }
    start = i + 1;
  }
  return {bestStart, bestLength};
}

bool interfaceGrey(Rgb pixel) {
  const int low = std::min({pixel.r, pixel.g, pixel.b});
  const int high = std::max({pixel.r, pixel.g, pixel.b});
  const int mean = (pixel.r + pixel.g + pixel.b) / 3;
  return high - low <= kGreySpread && mean >= kDarkestGrey && mean <= kLightestGrey;
}

int findArea(const ScreenPicture &picture) {
  const auto interfaceLike = [&](int x, int y) { return interfaceGrey(rgbAt(picture, x, y)); };
  const auto [top, rows] = longestRun(picture.height, [&](int y) {
    int count = 0;
    for (int x = 0; x < picture.width; ++x) {
      count += interfaceLike(x, y) ? 1 : 0;
    }
    return count <= kMaxInterfaceShare * picture.width;
  });
  const auto [left, columns] = longestRun(picture.width, [&](int x) {
    int count = 0;
    for (int y = top; y < top + rows; ++y) {
      count += interfaceLike(x, y) ? 1 : 0;
    }
    return count <= kMaxInterfaceShare * rows;
  });
  if (rows < kMinArea || columns < kMinArea) {
    std::fprintf(stderr, "no drawing area of %dx%d or more: the largest is %dx%d\n", kMinArea,
                 kMinArea, columns, rows);
    return 1;
  }
  std::printf("%d %d %d %d\n", columns, rows, left, top);
  return 0;
}

int checkColour(const ScreenPicture &picture, Rgb colour) {
  int coloured = 0;
  int other = 0;
  Rgb example;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb pixel = rgbAt(picture, x, y);
      if (pixel.r <= kLitLevel && pixel.g <= kLitLevel && pixel.b <= kLitLevel) {
        continue;
      }
      if (near(pixel, colour, kColourTolerance)) {
        ++coloured;
      } else if (pixel.r < kWhite || pixel.g < kWhite || pixel.b < kWhite) {
        if (other == 0) {
          example = pixel;
        }
        ++other;
      }
    }
  }
  if (coloured < kMinColoured || other > 0) {
    std::fprintf(stderr,
                 "%d pixels of the colour asked for (at least %d wanted), %d of other colours "
                 "(none wanted; one is %02x%02x%02x)\n",
                 coloured, kMinColoured, other, example.r, example.g, example.b);
    return 1;
  }
  std::printf("%d pixels of the colour asked for, none of another\n", coloured);
  return 0;
}

int tallestBar(const ScreenPicture &picture) {
  int tallest = 0;
  for (int x = 0; x < picture.width; ++x) {
    int rows = 0;
    while (rows < picture.height / 2) {
      const Rgb pixel = rgbAt(picture, x, picture.height / 2 - 1 - rows);
      if (pixel.r <= kLitLevel && pixel.g <= kLitLevel && pixel.b <= kLitLevel) {
        break;
      }
      ++rows;
    }
    tallest = std::max(tallest, rows);
  }
  std::printf("%d\n", tallest);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const bool area = what == "area" && argc == 3;
  const bool colour = what == "colour" && argc == 4 && std::strlen(argv[3]) == 6;
  const bool tallest = what == "tallest" && argc == 3;
  if (!area && !colour && !tallest) {
    std::fprintf(stderr,
                 "usage: %s area WINDOW.png | colour PICTURE.png RRGGBB | tallest PICTURE.png\n",
                 argv[0]);
    return 2;
  }
  ScreenPicture picture;
  if (!vq::testing::readScreenPicture(argv[2], picture) || picture.width == 0 ||
      picture.height == 0) {
    return 1;
  }
  if (area) {
    return findArea(picture);
  }
  if (tallest) {
    return tallestBar(picture);
  }
  const unsigned long value = std::strtoul(argv[3], nullptr, 16);
  return checkColour(picture,
                     Rgb{static_cast<int>((value >> 16) & 0xFFu),
                         static_cast<int>((value >> 8) & 0xFFu), static_cast<int>(value & 0xFFu)});
}
