// Checks a screenshot of a media player's window for the analyser drawn in one colour, as a
// profile of one hue (MinHue = MaxHue, full saturation and brightness, coloured peak markers)
// draws it on a piece of music:
//
//   player_shot_check PICTURE COLOUR
//
// COLOUR is red, green or blue. The player scales the element's picture, blending its edges, so a
// pixel counts as the colour when that channel is the brightest by far (each other at most a
// third of it); the player's own controls are grey.
// - the analyser is there: at least kMinPixels pixels of the colour;
// - it is the profile's picture, not the default gradient: at most kMaxOtherShare of the
//   strongly coloured pixels are of another hue;
// - it is the mirrored analyser: the row holding the most pixels of the colour (the centre row,
//   where every bar starts and the silent columns' markers lie) is in the middle fifth of the
//   rows the colour spans, with the colour both above and below it.
// Exits 0 when all hold; otherwise prints what differs and exits 1 (2 for bad arguments).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/screen_picture.h"

namespace {

constexpr int kMinPixels = 2000;
constexpr double kMaxOtherShare = 0.02;
constexpr int kStrongChroma = 96; // brightest minus darkest channel of a clearly coloured pixel
constexpr int kOtherChannelShare = 3;
constexpr double kMinSideShare = 0.2;

constexpr const char *kChannels[] = {"red", "green", "blue"};

int channelOf(const char *name) {
  for (int c = 0; c < 3; ++c) {
    if (std::strcmp(name, kChannels[c]) == 0) {
      return c;
    }
  }
  return -1;
}

} // namespace

int main(int argc, char **argv) {
  const int channel = argc == 3 ? channelOf(argv[2]) : -1;
  if (channel < 0) {
    std::fprintf(stderr, "usage: %s PICTURE red|green|blue\n", argv[0]);
    return 2;
  }
  vq::testing::ScreenPicture picture;
  if (!vq::testing::readScreenPicture(argv[1], picture)) {
    return 1;
  }
  long ofColour = 0;
  long other = 0;
  int top = picture.height;
  int bottom = -1;
  std::vector<long> rows(static_cast<size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t *p = picture.at(x, y);
      const int brightest = std::max({p[0], p[1], p[2]});
      const int darkest = std::min({p[0], p[1], p[2]});
      bool matches = p[channel] > vq::testing::ScreenPicture::kLitLevel;
      for (int c = 0; c < 3 && matches; ++c) {
        matches = c == channel || kOtherChannelShare * p[c] <= p[channel];
      }
      if (matches) {
        ++ofColour;
        ++rows[static_cast<size_t>(y)];
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      } else if (brightest - darkest >= kStrongChroma) {
        ++other;
      }
    }
  }
  int failures = 0;
  if (ofColour < kMinPixels) {
    std::printf("%s: %ld pixels of %s, fewer than %d: no analyser of that colour\n", argv[1],
                ofColour, argv[2], kMinPixels);
    return 1;
  }
  const long coloured = ofColour + other;
  if (static_cast<double>(other) > kMaxOtherShare * static_cast<double>(coloured)) {
    std::printf("%s: %ld of %ld strongly coloured pixels are not %s: not the profile's colours\n",
                argv[1], other, coloured, argv[2]);
    ++failures;
  }
  int centre = top;
  for (int y = top; y <= bottom; ++y) {
    centre = rows[static_cast<size_t>(y)] > rows[static_cast<size_t>(centre)] ? y : centre;
  }
  const int span = bottom - top + 1;
  if (10 * (centre - top) < 4 * span || 10 * (centre - top) > 6 * span) {
    std::printf("%s: the densest row %d is not in the middle of rows %d to %d\n", argv[1], centre,
                top, bottom);
    ++failures;
  }
  long above = 0;
  long below = 0;
  for (int y = top; y <= bottom; ++y) {
    (y < centre ? above : below) += y == centre ? 0 : rows[static_cast<size_t>(y)];
  }
  if (static_cast<double>(std::min(above, below)) < kMinSideShare * static_cast<double>(ofColour)) {
    std::printf("%s: %ld pixels of %s above the centre row %d and %ld below: not mirrored\n",
                argv[1], above, argv[2], centre, below);
    ++failures;
  }
  if (failures == 0) {
    std::printf("%s: the analyser in %s, %ld pixels over rows %d to %d, centre row %d\n", argv[1],
                argv[2], ofColour, top, bottom, centre);
  }
  return failures == 0 ? 0 : 1;
}
