// A Windows host for the built DLL: LoadLibraryA by path, GetProcAddress("QueryModule"), the
// descriptor read as the seven 32-bit words a host sees, frames drawn through `render` and
// profiles loaded and saved through the callbacks. Nothing of the module is linked in.
//
// The module keeps its settings, palette and peaks for as long as it is loaded, and CTest runs
// each test in a process of its own while a developer may run them all in one. So every test
// first puts the state it needs in place: a load from a missing file brings back the default
// settings, a frame of another height forces the palette to be rebuilt, one of another width
// zeroes the peaks.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "module/velquorandine.h"
#include "tests/windows_temp_folder.h"

namespace {

using vq::testing::TempFolder;

static_assert(sizeof(void *) == 4, "the host side of the 32-bit ABI");
static_assert(sizeof(ModuleDescriptor) == 7 * sizeof(uint32_t), "seven 32-bit words");

constexpr uint32_t kUntouched = 0x12345678u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The tests run under Wine, which shows the Unix file system as drive Z:, while the build hands
// over the DLL's path as the build system sees it.
std::string windowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') {
    path.insert(0, "Z:");
  }
  for (char &c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

// The seven keys of the module's profile section, in the order the module writes them.
constexpr std::array<const char *, 7> kKeys = {"Inverted", "Enhance",    "ColouredHighs", "MinHue",
                                               "MaxHue",   "Brightness", "Saturation"};
using SavedTexts = std::array<std::string, 7>;
const SavedTexts kDefaultTexts = {"1", "0", "0", "0.000000", "5.000000", "0.750000", "1.000000"};

// Default palettes, centre row first, with Inverted 1 (0xFF, blue, green, red) and 0.
const std::vector<uint32_t> kPalette10 = {0xFF0000BF, 0xFF00BFBF, 0xFF00BF00,
                                          0xFFBFBF00, 0xFFBF0000, 0xFFBF00BF};
const std::vector<uint32_t> kPalette10Straight = {0xFFBF0000, 0xFFBFBF00, 0xFF00BF00,
                                                  0xFF00BFBF, 0xFF0000BF, 0xFFBF00BF};
const std::vector<uint32_t> kPalette11 = {0xFF0000BF, 0xFF00ADBF, 0xFF00BF22,
                                          0xFF8BBF00, 0xFFBF4500, 0xFFBF0068};
const std::vector<uint32_t> kPalette12 = {0xFF0000BF, 0xFF009FBF, 0xFF00BF3F, 0xFF5FBF00,
                                          0xFFBF7F00, 0xFFBF001F, 0xFFBF00BF};

// The host's frame: every pixel starts as kUntouched, so what the module wrote stands out.
struct Frame {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;
  Frame(int32_t w, int32_t h)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), kUntouched) {}
  uint32_t at(int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// The host's analysis record; the module reads only its two spectra.
struct Record {
  AnalysisRecord record{};
  Record &bins(const std::vector<int> &at, const std::vector<uint8_t> &upper,
               const std::vector<uint8_t> &lower) {
    for (size_t i = 0; i < at.size(); ++i) {
      record.firstSpectrum[at[i]] = upper[i];
      record.secondSpectrum[at[i]] = lower[i];
    }
    return *this;
  }
  const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(&record); }
};

class WindowsHost : public ::testing::Test {
protected:
  // Loaded once per process and never freed, as a host keeps its module.
  static void SetUpTestSuite() {
    module = LoadLibraryA(windowsPath(VQ_MODULE_PATH).c_str());
    if (module != nullptr) {
      queryModule = reinterpret_cast<QueryModuleFunction>(
          reinterpret_cast<void *>(GetProcAddress(module, "QueryModule")));
    }
  }

  void SetUp() override {
    ASSERT_NE(module, nullptr) << "LoadLibraryA failed for " << windowsPath(VQ_MODULE_PATH)
                               << ", error " << GetLastError();
    ASSERT_NE(queryModule, nullptr) << "no QueryModule export";
    descriptor = queryModule();
    ASSERT_NE(descriptor, nullptr);
    ASSERT_TRUE(files.ok());
    loadDefaults();
  }

  // A load from a file that does not exist gives every setting its default.
  void loadDefaults() {
    ASSERT_EQ(descriptor->loadSettings(files.freshPath("missing").c_str()), 1);
  }

  void loadProfile(const std::string &text) {
    const std::string path = files.freshPath("load");
    ASSERT_TRUE(vq::testing::writeFile(path, text));
    ASSERT_EQ(descriptor->loadSettings(path.c_str()), 1);
  }

  // Saves into a new file and reads back the seven texts.
  SavedTexts saveAndRead() {
    const std::string path = files.freshPath("save");
    EXPECT_EQ(descriptor->saveSettings(path.c_str()), 1);
    SavedTexts texts;
    for (size_t i = 0; i < kKeys.size(); ++i) {
      char value[64] = {};
      GetPrivateProfileStringA("Velquorandine", kKeys[i], "<missing>", value, sizeof value,
                               path.c_str());
      texts[i] = value;
    }
    return texts;
  }

  void draw(Frame &frame, const Record &record) {
    ASSERT_EQ(descriptor->render(frame.pixels.data(), frame.width, frame.height, frame.width,
                                 record.bytes()),
              1);
  }

  // The palette the module draws with at `height`, centre row first, read from a column of full
  // bars: the upper bar shows the distances centreRow .. 1, the lower bar starts with 0. Leaves
  // the peaks made for width 1.
  std::vector<uint32_t> paletteSeen(int32_t height) {
    Frame frame(1, height);
    Record full;
    full.bins({0}, {255}, {255});
    draw(frame, full);
    const int32_t centreRow = height / 2;
    std::vector<uint32_t> entries;
    for (int32_t d = 0; d <= centreRow; ++d) {
      entries.push_back(frame.at(0, centreRow - d));
    }
    return entries;
  }

  // A frame whose centre row is 0, so that the next frame of any height of 2 or more builds its
  // palette anew from the current settings.
  void forgetPalette() {
    Frame tiny(1, 1);
    draw(tiny, Record());
  }

  static inline HMODULE module = nullptr;
  static inline QueryModuleFunction queryModule = nullptr;
  const ModuleDescriptor *descriptor = nullptr;
  TempFolder files;
};

// ---- descriptor -----------------------------------------------------------------------------

TEST_F(WindowsHost, DescriptorIsSevenWords) {
  EXPECT_EQ(queryModule(), descriptor) << "every call returns the same descriptor";

  uint32_t words[7];
  std::memcpy(words, descriptor, sizeof words);
  EXPECT_EQ(words[0], 0u) << "headerWord";
  ASSERT_NE(words[1], 0u);
  EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(words[1])), "Velquorandine");
  EXPECT_EQ(words[2], 6u) << "flags";

  // The name and the four callbacks lie inside the DLL's image.
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(module);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
      reinterpret_cast<const unsigned char *>(module) + dos->e_lfanew);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(module);
  const uintptr_t end = begin + nt->OptionalHeader.SizeOfImage;
  for (int word = 1; word < 7; ++word) {
    if (word == 2) {
      continue;
    }
    EXPECT_GE(words[word], begin) << "word " << word;
    EXPECT_LT(words[word], end) << "word " << word;
  }
  EXPECT_EQ(words[3], reinterpret_cast<uintptr_t>(descriptor->hook));
  EXPECT_EQ(words[4], reinterpret_cast<uintptr_t>(descriptor->render));
  EXPECT_EQ(words[5], reinterpret_cast<uintptr_t>(descriptor->saveSettings));
  EXPECT_EQ(words[6], reinterpret_cast<uintptr_t>(descriptor->loadSettings));
}

// ---- frames ---------------------------------------------------------------------------------

TEST_F(WindowsHost, DefaultPalettesByHeight) {
  struct Case {
    int32_t height;
    const std::vector<uint32_t> &expected;
  };
  const Case cases[] = {{10, kPalette10}, {11, kPalette11}, {12, kPalette12}};
  for (const Case &c : cases) {
    forgetPalette();
    EXPECT_EQ(paletteSeen(c.height), c.expected) << "height " << c.height;
  }
}

TEST_F(WindowsHost, PaletteFollowsLoadedSettingsFromItsNextRebuild) {
  forgetPalette();
  ASSERT_EQ(paletteSeen(10), kPalette10);
  loadProfile("[Velquorandine]\r\nInverted=0\r\n");
  descriptor->hook();
  EXPECT_EQ(paletteSeen(10), kPalette10) << "a load does not rebuild the palette";
  EXPECT_EQ(paletteSeen(11), kPalette10) << "heights 10 and 11 share the palette built for 10";

  // Height 12 rebuilds it with red and blue swapped.
  std::vector<uint32_t> straight12;
  for (uint32_t pixel : kPalette12) {
    straight12.push_back((pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16));
  }
  EXPECT_EQ(paletteSeen(12), straight12);
  EXPECT_EQ(paletteSeen(10), kPalette10Straight);
}

TEST_F(WindowsHost, WorkedExampleWholeBuffer) {
  // Width 4 shows bins 0, 63, 127 and 191; height 9 has its centre on row 4. The frame before,
  // one column wide, zeroes the peaks for the new width and shows the palette to read it by.
  forgetPalette();
  const std::vector<uint32_t> palette = paletteSeen(9);
  ASSERT_EQ(palette.size(), 5u);
  const std::vector<int> bins = {0, 63, 127, 191};

  struct Step {
    Record record;
    std::vector<std::string> rows; // d: palette[d], W: white, .: untouched, one per column
  };
  const Step steps[] = {
      {Record().bins(bins, {0, 2, 4, 9}, {0, 1, 4, 9}),
       {"..44", "..33", ".222", ".111", "W000", ".W11", "..22", "..33", "..WW"}},
      {Record().bins(bins, {0, 0, 1, 2}, {0, 0, 0, 1}),
       {"....", "..WW", "...2", ".W11", "WW.0", "....", "....", "..WW", "...."}},
  };
  int frameNumber = 0;
  for (const Step &step : steps) {
    ++frameNumber;
    Frame frame(4, 9);
    draw(frame, step.record);
    Frame expected(4, 9);
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        const char symbol = step.rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
        uint32_t &pixel = expected.pixels[static_cast<size_t>(y * 4 + x)];
        if (symbol == 'W') {
          pixel = kWhite;
        } else if (symbol != '.') {
          pixel = palette[static_cast<size_t>(symbol - '0')];
        }
      }
    }
    EXPECT_EQ(frame.pixels, expected.pixels) << "frame " << frameNumber;
  }
}

TEST_F(WindowsHost, LoadedColouredHighsAndEnhanceReachTheNextFrame) {
  forgetPalette();
  const std::vector<uint32_t> palette = paletteSeen(9);
  loadProfile("[Velquorandine]\nColouredHighs=1\nEnhance=1\n");

  // With Enhance, width 8 shows bins 0, 15, 32, 53, 79, 114, 174 and 255; a silent frame after a
  // width change is one line on the centre row, now in the palette's centre colour.
  Frame silent(8, 9);
  draw(silent, Record());
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(silent.at(x, y), y == 4 ? palette[0] : kUntouched) << x << "," << y;
    }
  }
  Frame frame(8, 9);
  draw(frame, Record().bins({0, 15, 32, 53, 79, 114, 174, 255}, {1, 2, 3, 4, 0, 0, 0, 4},
                            {0, 0, 0, 0, 1, 2, 3, 9}));
  for (int32_t x = 0; x < 8; ++x) {
    // Column x reaches distance 1 + x above (0 for columns 4 to 6, 4 for 7) and x - 3 below.
    const int32_t up = x < 4 ? x + 1 : x == 7 ? 4 : 0;
    const int32_t down = x < 4 ? 0 : x - 3;
    EXPECT_EQ(frame.at(x, 4 - up), palette[static_cast<size_t>(up)]) << "upper tip, column " << x;
    EXPECT_EQ(frame.at(x, 4 + down), palette[static_cast<size_t>(down)])
        << "lower marker, column " << x;
  }
}

// ---- settings -------------------------------------------------------------------------------

TEST_F(WindowsHost, SavesTheDefaultsInKeyOrder) {
  EXPECT_EQ(saveAndRead(), kDefaultTexts);

  const std::string path = files.freshPath("order");
  ASSERT_EQ(descriptor->saveSettings(path.c_str()), 1);
  const std::string text = vq::testing::readFile(path);
  size_t at = text.find("[Velquorandine]");
  ASSERT_NE(at, std::string::npos) << text;
  for (const char *key : kKeys) {
    const size_t next = text.find(std::string(key) + "=", at);
    ASSERT_NE(next, std::string::npos) << key << " after offset " << at << " in:\n" << text;
    at = next;
  }
}

TEST_F(WindowsHost, LoadClampsAndParsesAsSavedBack) {
  struct Case {
    const char *name;
    const char *profile;
    SavedTexts expected;
  };
  const Case cases[] = {
      {"hues above 6",
       "MinHue=7\nMaxHue=9\n",
       {"1", "0", "0", "6.000000", "6.000000", "0.750000", "1.000000"}},
      {"MinHue above MaxHue",
       "MinHue=4\nMaxHue=2\n",
       {"1", "0", "0", "2.000000", "2.000000", "0.750000", "1.000000"}},
      {"negative MaxHue pulls MinHue",
       "MinHue=3\nMaxHue=-1\n",
       {"1", "0", "0", "-1.000000", "-1.000000", "0.750000", "1.000000"}},
      {"brightness and saturation",
       "Brightness=-0.5\nSaturation=2\n",
       {"1", "0", "0", "0.000000", "5.000000", "0.000000", "1.000000"}},
      {"beyond float range",
       "Brightness=1e39\nSaturation=-1e39\n",
       {"1", "0", "0", "0.000000", "5.000000", "1.000000", "0.000000"}},
      {"halfway rounds away from zero",
       "Brightness=0.0078125\nMinHue=0.5d0\n",
       {"1", "0", "0", "0.500000", "5.000000", "0.007813", "1.000000"}},
      {"integers",
       "Inverted=abc\nEnhance=12345\nColouredHighs=-7x\n",
       {"0", "1234", "-7", "0.000000", "5.000000", "0.750000", "1.000000"}},
      {"empty values are not defaults",
       "Inverted=\nMaxHue=\n",
       {"0", "0", "0", "0.000000", "0.000000", "0.750000", "1.000000"}},
  };
  for (const Case &c : cases) {
    loadDefaults();
    loadProfile(std::string("[Velquorandine]\r\n") + c.profile);
    EXPECT_EQ(saveAndRead(), c.expected) << c.name;
  }
}

TEST_F(WindowsHost, MissingFolderSavesNothingAndLoadsTheDefaults) {
  const std::string inMissingFolder = files.path() + "no-such-folder\\profile.ini";
  loadProfile("[Velquorandine]\nInverted=0\nMaxHue=3\n");
  EXPECT_EQ(descriptor->saveSettings(inMissingFolder.c_str()), 1);
  EXPECT_FALSE(vq::testing::fileExists(inMissingFolder));
  EXPECT_EQ(descriptor->loadSettings(inMissingFolder.c_str()), 1);
  EXPECT_EQ(saveAndRead(), kDefaultTexts);
}

} // namespace
