// Checks a folder of PNG frames that a GStreamer pipeline made with the velquorandine element
// from a piece of music:
//
//   gst_frames_check FOLDER WIDTH HEIGHT MIN_FRAMES
//
// - there are at least MIN_FRAMES .png files, each WIDTH x HEIGHT;
// - in every frame every column has something lit from the centre row (HEIGHT / 2) down: the
//   module writes a lower marker in every column of every frame;
// - the music shows: in most frames some bars stand at least an eighth of the height above the
//   centre row, and the bars differ from frame to frame;
// - the decibel window fits the music: no frame has its bars at full height in nearly every
//   column (a window too low), and most have some column dark just above the centre row
//   (a quiet band: a window too high would leave them all lit, too low all dark).
// Exits 0 when all hold; otherwise prints what differs and exits 1 (2 for bad arguments).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/screen_picture.h"

namespace {

constexpr int kLitLevel = 24;             // a channel above this is drawn, not the background
constexpr double kMinShowing = 0.6;       // of the frames: bars an eighth of the height tall
constexpr double kMaxFullShare = 0.9;     // of the columns at full height in one frame
constexpr double kMinChangingShare = 0.5; // of the frames differ from the one before

using vq::testing::ScreenPicture;

bool lit(const ScreenPicture &picture, int x, int y) {
  const uint8_t *p = picture.at(x, y);
  return p[0] > kLitLevel || p[1] > kLitLevel || p[2] > kLitLevel;
}

// Whether anything is lit in column x from the centre row down: the lower marker at least.
bool lowerMarked(const ScreenPicture &picture, int x) {
  for (int y = picture.height / 2; y < picture.height; ++y) {
    if (lit(picture, x, y)) {
      return true;
    }
  }
  return false;
}

// The lit rows right above the centre row in column x.
int upperBar(const ScreenPicture &picture, int x) {
  int rows = 0;
  while (rows < picture.height / 2 && lit(picture, x, picture.height / 2 - 1 - rows)) {
    ++rows;
  }
  return rows;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER WIDTH HEIGHT MIN_FRAMES\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int minFrames = std::atoi(argv[4]);
  std::vector<std::string> paths;
  for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".png") {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  if (static_cast<int>(paths.size()) < minFrames) {
    std::fprintf(stderr, "%s: %zu frames, fewer than %d\n", argv[1], paths.size(), minFrames);
    return 1;
  }

  int faults = 0;
  int showing = 0;
  int changing = 0;
  int withQuietBand = 0;
  std::vector<int> before;
  for (const std::string &path : paths) {
    ScreenPicture picture;
    if (!vq::testing::readScreenPicture(path.c_str(), picture)) {
      return 1;
    }
    if (picture.width != width || picture.height != height) {
      std::fprintf(stderr, "%s: %dx%d, not %dx%d\n", path.c_str(), picture.width, picture.height,
                   width, height);
      return 1;
    }
    int unmarked = 0;
    int full = 0;
    int tallest = 0;
    int dark = 0;
    std::vector<int> bars(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
      unmarked += lowerMarked(picture, x) ? 0 : 1;
      bars[static_cast<size_t>(x)] = upperBar(picture, x);
      tallest = std::max(tallest, bars[static_cast<size_t>(x)]);
      full += bars[static_cast<size_t>(x)] == height / 2 ? 1 : 0;
      dark += bars[static_cast<size_t>(x)] == 0 ? 1 : 0;
    }
    if (unmarked > 0) {
      std::fprintf(stderr, "%s: %d columns with nothing lit from the centre row down\n",
                   path.c_str(), unmarked);
      ++faults;
    }
    if (full > kMaxFullShare * width) {
      std::fprintf(stderr, "%s: %d of %d columns at full height\n", path.c_str(), full, width);
      ++faults;
    }
    showing += tallest >= height / 8 ? 1 : 0;
    withQuietBand += dark > 0 ? 1 : 0;
    changing += bars != before ? 1 : 0;
    before = bars;
  }
  const auto frames = static_cast<double>(paths.size());
  if (showing < kMinShowing * frames) {
    std::fprintf(stderr, "only %d of %zu frames show bars of %d rows or more\n", showing,
                 paths.size(), height / 8);
    ++faults;
  }
  if (withQuietBand < kMinShowing * frames) {
    std::fprintf(stderr, "only %d of %zu frames have a dark column: the window is too low\n",
                 withQuietBand, paths.size());
    ++faults;
  }
  if (changing < kMinChangingShare * frames) {
    std::fprintf(stderr, "only %d of %zu frames differ from the one before\n", changing,
                 paths.size());
    ++faults;
  }
  if (faults > 0) {
    return 1;
  }
  std::printf("%zu frames of %dx%d: %d show bars, %d change\n", paths.size(), width, height,
              showing, changing);
  return 0;
}
