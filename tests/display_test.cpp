#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "display/colour.h"
#include "display/palette.h"
#include "display/peaks.h"
#include "display/renderer.h"
#include "settings/profile.h"
#include "tests/support/cases.h"
#include "tests/support/frames.h"

namespace vq {
namespace {

namespace cases = vq::cases;
using testing::Frame;
using testing::kUntouched;
using testing::picture;
using testing::Spectra;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A display with its own state, released at the end of each test.
struct Display : ::testing::Test {
  DisplayState state = kFreshDisplay;
  Settings settings = kDefaultSettings;
  // Runs even when an ASSERT ends the test early, so the palette and peak arrays are freed on that
  // path too.
  ~Display() override { releaseDisplay(state); }

  // Returns void because ASSERT_EQ needs that. A failed assertion leaves draw but not the test
  // that called it, so the test's later checks still run.
  void draw(Frame &frame, const Spectra &spectra) {
    ASSERT_EQ(renderFrame(state, settings, frame.pixels.data(), frame.width, frame.height,
                          frame.pitch, spectra.bytes()),
              1);
  }
  // Translates pixels through the palette as it is now, so call it after the draw and before
  // anything rebuilds or releases the palette.
  std::vector<std::string> pictureOf(const Frame &frame) const {
    return picture(frame, paletteEntries());
  }
  // paletteBytes counts bytes and an entry takes four, so 24 bytes are 6 entries.
  std::vector<uint32_t> paletteEntries() const {
    return {state.palette.entries, state.palette.entries + state.palette.paletteBytes / 4};
  }
};

// ---- colour -------------------------------------------------------------------------------

TEST(Colour, HexconeSectors) {
  struct Case {
    float hue;
    Rgb expected;
  };
  // Saturation 1, value 1: every sector's corner and midpoint. Sectors outside 1..5 (0, 6,
  // negative, above 6) all take the red-to-yellow form (value, n, m).
  const Case cases[] = {
      {0.0f, {1, 0, 0}}, {0.5f, {1, 0.5f, 0}},  {1.0f, {1, 1, 0}},    {1.5f, {0.5f, 1, 0}},
      {2.0f, {0, 1, 0}}, {2.5f, {0, 1, 0.5f}},  {3.0f, {0, 1, 1}},    {3.5f, {0, 0.5f, 1}},
      {4.0f, {0, 0, 1}}, {4.5f, {0.5f, 0, 1}},  {5.0f, {1, 0, 1}},    {5.5f, {1, 0, 0.5f}},
      {6.0f, {1, 0, 0}}, {-0.5f, {1, 0.5f, 0}}, {7.5f, {1, 0.5f, 0}},
  };
  // Exact comparison works here because 0, 0.5 and 1 have exact float forms.
  for (const Case &c : cases) {
    const Rgb rgb = hsvToRgb(c.hue, 1.0f, 1.0f);
    EXPECT_EQ(rgb.red, c.expected.red) << "hue " << c.hue;
    EXPECT_EQ(rgb.green, c.expected.green) << "hue " << c.hue;
    EXPECT_EQ(rgb.blue, c.expected.blue) << "hue " << c.hue;
  }
}

// A hue of exactly -1 or NaN ignores the saturation and puts the value in all three channels.
// Other negative hues can still be colours, as -0.5 is above.
TEST(Colour, NoHueIsGrey) {
  for (float hue : {-1.0f, kNaN}) {
    const Rgb rgb = hsvToRgb(hue, 1.0f, 0.75f);
    EXPECT_EQ(rgb.red, 0.75f);
    EXPECT_EQ(rgb.green, 0.75f);
    EXPECT_EQ(rgb.blue, 0.75f);
  }
}

// Three of these hues lie outside the range of a 32-bit int and so does the fourth, where a plain
// float-to-int conversion is undefined. The test fixes no colour for them, just that each
// component stays between 0 and the value, 0.75.
TEST(Colour, HugeHuesStayInRange) {
  for (float hue : {-1e30f, -3e9f, 3e9f, -std::numeric_limits<float>::max()}) {
    const Rgb rgb = hsvToRgb(hue, 0.5f, 0.75f);
    for (float component : {rgb.red, rgb.green, rgb.blue}) {
      EXPECT_GE(component, 0.0f) << "hue " << hue;
      EXPECT_LE(component, 0.75f) << "hue " << hue;
    }
  }
}

TEST(Colour, ComponentBytesTruncateAndWrap) {
  struct Case {
    float component;
    uint8_t expected;
  };
  // The component times 255 is cut toward zero and taken modulo 256: 0.75 gives 191.25 and so 191,
  // 2.0 gives 510 - 256 = 254, and -1.0 gives -255 + 256 = 1. NaN and 1e30 have no usable integer
  // and are expected as 0.
  const Case cases[] = {{0.0f, 0},  {1.0f, 255}, {0.75f, 191}, {0.999f, 254}, {-0.001f, 0},
                        {-1.0f, 1}, {2.0f, 254}, {kNaN, 0},    {1e30f, 0},    {0.5f, 127}};
  for (const Case &c : cases) {
    EXPECT_EQ(componentByte(c.component), c.expected) << "component " << c.component;
  }
}

TEST(Colour, PackPixelChannelOrder) {
  // The flag swaps the first and third channels: with true the first argument lands in the lowest
  // byte, with false in bits 16 to 23. The top byte is 0xFF either way.
  EXPECT_EQ(packPixel(0x11, 0x22, 0x33, true), 0xFF332211u);
  EXPECT_EQ(packPixel(0x11, 0x22, 0x33, false), 0xFF112233u);
}

// ---- palette ------------------------------------------------------------------------------

TEST_F(Display, PaletteEntriesFollowSettingsAndHeight) {
  for (const cases::PaletteCase &c : cases::kPalettes) {
    // Without the release, a case with the same centre row as the one before would keep the old
    // entries and its own settings would go untested.
    releasePalette(state.palette);
    ASSERT_TRUE(refreshPalette(state.palette, c.settings, c.height)) << c.what;
    EXPECT_EQ(paletteEntries(), c.entries) << c.what;
  }
  // A negative height of -1 has the centre row 0 of height 1.
  releasePalette(state.palette);
  ASSERT_TRUE(refreshPalette(state.palette, kDefaultSettings, -1));
  EXPECT_EQ(paletteEntries(), std::vector<uint32_t>{0xFF0000BF});

  const cases::PaletteEntryCase &precise = cases::kPrecisionEntry;
  releasePalette(state.palette);
  ASSERT_TRUE(refreshPalette(state.palette, precise.settings, precise.height));
  EXPECT_EQ(state.palette.entries[precise.index], precise.entry) << precise.what;
}

TEST_F(Display, PaletteRebuildsOnlyWhenHalfHeightChanges) {
  ASSERT_TRUE(refreshPalette(state.palette, settings, 10));
  const std::vector<uint32_t> builtFor10 = paletteEntries();

  // New colour settings and height 11 (same centre row): the palette built for 10 stays.
  settings.Inverted = 0;
  settings.MaxHue = 2.0f;
  ASSERT_TRUE(refreshPalette(state.palette, settings, 11));
  // The palette holds height / 2 + 1 entries: 10 and 11 both give 6, or 24 bytes, while 12 gives
  // 7, or 28 bytes.
  EXPECT_EQ(state.palette.paletteBytes, 24);
  EXPECT_EQ(paletteEntries(), builtFor10);

  // Height 12 changes the centre row, so the new settings take effect.
  ASSERT_TRUE(refreshPalette(state.palette, settings, 12));
  EXPECT_EQ(state.palette.paletteBytes, 28);
  EXPECT_EQ(state.palette.entries[0], 0xFFBF0000u); // red, now not inverted
  EXPECT_EQ(state.palette.entries[6], 0xFF00BF00u); // MaxHue 2: green
}

TEST_F(Display, PaletteForHeightsBelowOne) {
  ASSERT_TRUE(refreshPalette(state.palette, settings, 10));
  EXPECT_TRUE(refreshPalette(state.palette, settings, -2)); // centre row -1: an empty palette
  EXPECT_EQ(state.palette.paletteBytes, 0);

  // Height -2 left an empty palette, so a real one is built again to show that the refused heights
  // keep it. Height -4 has centre row -2, which would mean -1 entries.
  ASSERT_TRUE(refreshPalette(state.palette, settings, 10));
  for (int32_t height : {-4, -5, std::numeric_limits<int32_t>::min()}) {
    EXPECT_FALSE(refreshPalette(state.palette, settings, height)) << height;
    EXPECT_EQ(state.palette.paletteBytes, 24) << "negative sizes leave the palette alone";
  }
}

// What a host's colour rebuild (one frame at the width drawn and height -2) leaves: nothing
// written, the peak markers where they were, and a palette that the next frame of any height
// builds from the settings held then, one row high included (whose palette has height 0's size,
// so a frame of height 0 would not do).
TEST_F(Display, AFrameOfHeightMinusTwoHasTheNextOneRebuildThePalette) {
  for (const int32_t height : {1, 2, 41}) {
    SCOPED_TRACE("height " + std::to_string(height));
    settings = kDefaultSettings;
    Frame frame(3, height);
    draw(frame, Spectra().upper(0, 12).lower(0, 12));
    const int32_t peak = state.peaks.upperPeaks[0];
    settings.MinHue = 4.0f;
    settings.MaxHue = 4.5f;
    uint32_t guard = kUntouched;
    EXPECT_EQ(renderFrame(state, settings, &guard, 3, -2, 0, Spectra().bytes()), 1);
    EXPECT_EQ(guard, kUntouched);
    EXPECT_EQ(state.peaks.upperPeaks[0], peak) << "the peak markers stay";
    frame.clear();
    draw(frame, Spectra());
    const float halfHeight = static_cast<float>(static_cast<double>(height) * 0.5);
    const std::vector<uint32_t> entries = paletteEntries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(centreRowOf(height) + 1));
    for (size_t d = 0; d < entries.size(); ++d) {
      EXPECT_EQ(entries[d], gradientColour(settings, halfHeight, static_cast<int32_t>(d))) << d;
    }
    EXPECT_EQ(state.peaks.upperPeaks[0], std::max(peak - 1, 0)) << "one row lower, not two";
  }
}

TEST_F(Display, PaletteTooLargeForItsByteCountIsNoPalette) {
  ASSERT_TRUE(refreshPalette(state.palette, settings, 10));
  // Both heights have centre row 1073741823, so they need 1073741824 entries, or 2^32 bytes, more
  // than 32 bits can count. Unlike a negative size, this failure drops the palette that was there.
  for (int32_t height : {std::numeric_limits<int32_t>::max(), 2147483646}) {
    EXPECT_FALSE(refreshPalette(state.palette, settings, height)) << height;
    EXPECT_EQ(state.palette.paletteBytes, -1);
    EXPECT_EQ(state.palette.entries, nullptr);
  }
}

// ---- bins ---------------------------------------------------------------------------------

TEST(Bins, ColumnsMapToSpectrumBins) {
  struct Case {
    int32_t width;
    bool enhance;
    std::vector<int> bins;
  };
  // Unenhanced, column 1 of 8 is 1 / 8 * 255 = 31.875, so bin 31. Enhancing divides by ln(width +
  // 1 - x): 31.875 / ln 8 is about 15.3, so bin 15, and the last column's 223.125 / ln 2 passes
  // 255 and is held there.
  const Case cases[] = {
      {8, false, {0, 31, 63, 95, 127, 159, 191, 223}},
      {8, true, {0, 15, 32, 53, 79, 114, 174, 255}},
      {16, true, {0, 5, 11, 18, 24, 32, 39, 48, 58, 68, 81, 97, 118, 149, 203, 255}},
      {1, false, {0}},
      {1, true, {0}},
  };
  for (const Case &c : cases) {
    std::vector<int> bins;
    for (int32_t x = 0; x < c.width; ++x) {
      bins.push_back(spectrumBin(x, c.width, c.enhance));
    }
    EXPECT_EQ(bins, c.bins) << "width " << c.width << " enhance " << c.enhance;
  }
}

TEST(Bins, LinearNeverReachesTheLastBin) {
  for (int32_t width : {255, 256, 1000, 4096, 1 << 20}) {
    // The last column gives 255 * (width - 1) / width, which stays below 255: exactly 254 at width
    // 255, and about 254.9998 at 1 << 20.
    EXPECT_EQ(spectrumBin(width - 1, width, false), 254) << width;
  }
}

// ---- frames -------------------------------------------------------------------------------

TEST_F(Display, WorkedExampleTwoFrames) {
  Frame frame(cases::kExampleWidth, cases::kExampleHeight);
  int frameNumber = 0;
  for (const cases::ExampleFrame &step : cases::kWorkedExample) {
    ++frameNumber;
    // Clears just the pixels. The peaks in `state` carry over, so each step's expected picture
    // depends on the steps before it.
    frame.clear();
    draw(frame, Spectra::at(cases::kExampleBins, step.upper, step.lower));
    EXPECT_EQ(pictureOf(frame), step.picture) << "frame " << frameNumber;
    EXPECT_EQ(std::vector<int32_t>(state.peaks.upperPeaks, state.peaks.upperPeaks + 4),
              step.upperPeaks)
        << "frame " << frameNumber;
    EXPECT_EQ(std::vector<int32_t>(state.peaks.lowerPeaks, state.peaks.lowerPeaks + 4),
              step.lowerPeaks)
        << "frame " << frameNumber;
  }
}

TEST_F(Display, ColouredHighsTakeTheirRowsColour) {
  settings.ColouredHighs = 1;
  Frame frame(4, 9);
  // Four columns read bins 0, 63, 127 and 191. The centre row is 4, so the 9s are held at distance
  // 4, and the silent frame that follows lowers those markers to 3 and the upper 2 to 1.
  const Spectra spectra = Spectra().upper(63, 2).upper(191, 9).lower(63, 1).lower(191, 9);
  draw(frame, spectra);
  frame.clear();
  draw(frame, Spectra());
  // Every marker is the palette entry of its distance from row 4; silent columns meet on it.
  EXPECT_EQ(pictureOf(frame), (std::vector<std::string>{
                                  ". . . .",
                                  ". . . 3",
                                  ". . . .",
                                  ". 1 . .",
                                  "0 0 0 .",
                                  ". . . .",
                                  ". . . .",
                                  ". . . 3",
                                  ". . . .",
                              }));
}

TEST_F(Display, SilentFrameDrawsTheCentreLine) {
  for (int32_t colouredHighs : {0, 1}) {
    settings.ColouredHighs = colouredHighs;
    Frame frame(7, 9 + colouredHighs * 2); // a new width each time resets the peaks
    draw(frame, Spectra());
    // Both markers of a silent column sit at distance 0, so the coloured line uses palette entry
    // 0.
    const uint32_t line = colouredHighs ? state.palette.entries[0] : kWhiteMarker;
    const int32_t centreRow = frame.height / 2;
    for (int32_t y = 0; y < frame.height; ++y) {
      for (int32_t x = 0; x < frame.width; ++x) {
        EXPECT_EQ(frame.at(x, y), y == centreRow ? line : kUntouched) << x << "," << y;
      }
    }
  }
}

TEST_F(Display, MarkersFallOneRowPerFrame) {
  // The centre row is 20 with 20 rows on each side, so a marker at 10 is not held at an edge. Ten
  // silent frames bring it from 10 to 0, and the draw after the loop is the eleventh.
  Frame frame(1, 41);
  draw(frame, Spectra().upper(0, 10).lower(0, 10));
  for (int32_t expected = 9; expected >= 0; --expected) {
    frame.clear();
    draw(frame, Spectra());
    EXPECT_EQ(frame.at(0, 20 - expected), kWhiteMarker) << expected;
    EXPECT_EQ(frame.at(0, 20 + expected), kWhiteMarker) << expected;
    EXPECT_EQ(state.peaks.upperPeaks[0], expected);
    EXPECT_EQ(state.peaks.lowerPeaks[0], expected);
  }
  draw(frame, Spectra());
  EXPECT_EQ(state.peaks.upperPeaks[0], 0) << "a marker never sinks below the bar";
}

TEST_F(Display, WidthChangeResetsPeaksHeightChangeDoesNot) {
  Frame tall(3, 41);
  draw(tall, Spectra().upper(0, 12).lower(0, 12));

  Frame taller(3, 61); // same width, new height: the peaks carry on falling
  draw(taller, Spectra());
  // One silent frame took the marker from 12 to 11. The palette is rebuilt for the new height, yet
  // the peaks are kept, because they depend on the width alone.
  EXPECT_EQ(state.peaks.upperPeaks[0], 11);
  EXPECT_EQ(taller.at(0, 30 - 11), kWhiteMarker);

  Frame wider(4, 61); // new width: every marker starts at the bar
  draw(wider, Spectra());
  EXPECT_EQ(state.peaks.upperPeaks[0], 0);
  EXPECT_EQ(wider.at(0, 30), kWhiteMarker);
  EXPECT_EQ(wider.at(0, 19), kUntouched);
}

TEST_F(Display, BarsReachTheEdgesAsFarAsTheyMay) {
  struct Case {
    int32_t height;
    int32_t upperTopRow;    // highest row the upper bar colours
    int32_t lowerBottomRow; // lowest row the lower bar colours
  };
  const Case cases[] = {{10, 0, 8}, {11, 0, 9}, {3, 0, 1}, {4, 0, 2}};
  for (const Case &c : cases) {
    Frame frame(2, c.height); // a new width per case, so peaks start at 0
    draw(frame, Spectra().upper(0, 255).lower(0, 255));
    const int32_t centreRow = c.height / 2;
    EXPECT_EQ(frame.at(0, c.upperTopRow), state.palette.entries[centreRow]) << c.height;
    // A bar's colour goes by distance from the centre: at height 10 the centre row is 5, so row 0
    // shows entry 5 and row 8 shows entry 3.
    EXPECT_EQ(frame.at(0, c.lowerBottomRow), state.palette.entries[c.lowerBottomRow - centreRow])
        << c.height;
    EXPECT_EQ(frame.at(0, c.height - 1), kWhiteMarker) << "only the marker reaches the last row";
    // Dropping both arrays makes the next case start with fresh peaks and its own palette. Heights
    // 10 and 11 share centre row 5, so the palette would otherwise be reused.
    releasePeaks(state.peaks);
    releasePalette(state.palette);
  }
}

TEST_F(Display, SmallestHeights) {
  {
    Frame frame(3, 1);
    draw(frame, Spectra().upper(0, 9).lower(0, 9));
    EXPECT_EQ(pictureOf(frame), (std::vector<std::string>{"W W W"}));
  }
  {
    Frame frame(2, 2);
    // Height 2 has centre row 1: one row above it and none below. Column 1 reads bin 127, whose
    // lower value of 5 has no room, so its marker stays on the centre row.
    draw(frame, Spectra().upper(0, 9).lower(0, 9).lower(127, 5));
    EXPECT_EQ(pictureOf(frame), (std::vector<std::string>{"1 .", "W W"}));
  }
  {
    std::vector<uint32_t> guard(16, kUntouched);
    // A frame without rows still returns 1, even at -7, a height for which the palette is refused.
    for (int32_t height : {0, -1, -2, -7}) {
      EXPECT_EQ(
          renderFrame(state, settings, guard.data(), 4, height, 4, Spectra().upper(0, 9).bytes()),
          1);
    }
    EXPECT_EQ(guard, std::vector<uint32_t>(16, kUntouched)) << "no rows, nothing drawn";
  }
}

TEST_F(Display, WidthZeroOrLessDrawsNothingButRefreshes) {
  std::vector<uint32_t> guard(16, kUntouched);
  for (int32_t width : {0, -3}) {
    EXPECT_EQ(renderFrame(state, settings, guard.data(), width, 4, 4, Spectra().bytes()), 1);
    EXPECT_EQ(state.peaks.peakWidth, width);
    // Height 4 has centre row 2, so 3 entries or 12 bytes: the palette is made although no column
    // is drawn.
    EXPECT_EQ(state.palette.paletteBytes, 12);
  }
  EXPECT_EQ(guard, std::vector<uint32_t>(16, kUntouched));
}

TEST_F(Display, PeaksFromATallerFrameStayInside) {
  // The height shrinks while the width stays: markers set at distance 50 are held at the edge
  // of each smaller frame and then sink from there. Under the sanitizers any write outside the
  // frame or read past the palette fails the test.
  Frame tall(3, 101);
  draw(tall, Spectra().upper(0, 50).lower(0, 50));
  struct Case {
    int32_t height;
    int32_t upperMarkerRow;
    int32_t lowerMarkerRow;
  };
  // The order of the cases matters, as each starts from the peaks the one before left. The width
  // stays 3 throughout because a new width would reset them.
  const Case cases[] = {
      {10, 0, 9}, // centre row 5: distances held at 5 above and 4 below
      {9, 0, 7},  // centre row 4: 5 - 1 is held at 4 above, 4 - 1 = 3 below
      {1, 0, 0},  // a single row: both markers on it
      {4, 2, 2},  // both peaks at 0 now
  };
  for (const Case &c : cases) {
    Frame frame(3, c.height);
    draw(frame, Spectra());
    EXPECT_EQ(frame.at(0, c.upperMarkerRow), kWhiteMarker) << c.height;
    EXPECT_EQ(frame.at(0, c.lowerMarkerRow), kWhiteMarker) << c.height;
    const int32_t centreRow = c.height / 2;
    EXPECT_LE(state.peaks.upperPeaks[0], centreRow);
    // An even height has one row fewer below the centre than above: height 10 allows 5 above and 4
    // below.
    EXPECT_LE(state.peaks.lowerPeaks[0], c.height - 1 - centreRow);
  }
}

TEST_F(Display, PitchBeyondWidthIsLeftAlone) {
  // Rows start 5 pixels apart and 3 are drawn, so columns 3 and 4 are padding. Bins 0, 85 and 170
  // are the ones the three columns read.
  Frame frame(3, 9, 5);
  draw(frame, Spectra().upper(0, 4).upper(85, 4).upper(170, 4).lower(0, 9).lower(85, 9));
  for (int32_t y = 0; y < frame.height; ++y) {
    EXPECT_EQ(frame.at(3, y), kUntouched);
    EXPECT_EQ(frame.at(4, y), kUntouched);
    // The upper 4 reaches row 0 from centre row 4, and the lower 9 is held at row 8, so column 0
    // has no gap. Stepping rows by the width instead of the pitch would break this.
    EXPECT_NE(frame.at(0, y), kUntouched) << "column 0 is fully drawn, row " << y;
  }
}

} // namespace
} // namespace vq
