// End to end: the built library loaded as a host loads it (dlopen natively, LoadLibraryA in the
// Windows build, under Wine), driven through QueryModule and the descriptor's callbacks only.
// The same suite runs against libvelquorandine.so and velquorandine.dll.
//
// The module keeps its settings, palette and peaks for as long as it is loaded, and CTest runs
// each test in a process of its own while a developer may run them all in one. So every test
// first puts in place the state it needs: a load from a missing file brings back the default
// settings, a frame of another centre row forces the palette to be rebuilt, one of another width
// zeroes the peaks.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "loader/module_library.h"
#include "module/velquorandine.h"
#include "tests/support/cases.h"
#include "tests/support/files.h"
#include "tests/support/frames.h"
#include "tests/support/text.h"

namespace {

using vq::loader::ModuleLibrary;
using vq::testing::Frame;
using vq::testing::kUntouched;
using vq::testing::kWhite;
using vq::testing::picture;
using vq::testing::Spectra;
using vq::testing::TempFolder;
using vq::testing::visible;
namespace cases = vq::cases;

// The seven values of such a text, in key order, as numbers ("inf" included); NaN for a key that
// is missing or does not hold a number.
std::vector<double> savedValues(std::string_view text) {
  std::vector<double> values;
  for (const cases::KeyRow &row : cases::kKeyOrder) {
    const std::string start = "\n" + std::string(row.key) + "=";
    double value = std::nan("");
    if (const size_t at = text.find(start); at != std::string_view::npos) {
      const size_t end = std::min(text.find('\r', at + start.size()), text.size());
      // strtod, not from_chars, which the C++ library of the WebAssembly build lacks for reals;
      // the test runs in the "C" locale.
      const std::string number(text.substr(at + start.size(), end - at - start.size()));
      char *parsed = nullptr;
      value = std::strtod(number.c_str(), &parsed);
      if (number.empty() || parsed != number.c_str() + number.size()) {
        value = std::nan("");
      }
    }
    values.push_back(value);
  }
  return values;
}

class Module : public ::testing::Test {
protected:
  // Opened once per process and never closed, as a host keeps its module: the module holds its
  // palette and peak arrays until it is unloaded and has no shutdown step, so closing it would
  // only hand those blocks to the leak checker.
  static void SetUpTestSuite() {
    if (library == nullptr) {
      library = new ModuleLibrary(VQ_MODULE_PATH);
    }
  }

  void SetUp() override {
    ASSERT_NE(library->queryModule(), nullptr) << library->error();
    descriptor = library->queryModule()();
    ASSERT_NE(descriptor, nullptr);
    ASSERT_TRUE(files.ok());
  }

  // ---- settings ----

  // A load from a file that does not exist gives every setting its default.
  void loadDefaults() {
    touched = true;
    ASSERT_EQ(descriptor->loadSettings(files.freshPath("missing").c_str()), 1);
  }

  // Loads a profile file holding `text`; each load reads a file of its own.
  void loadFile(std::string_view text) {
    touched = true;
    const std::string path = files.freshPath("load");
    vq::testing::writeFile(path, text);
    ASSERT_EQ(descriptor->loadSettings(path.c_str()), 1);
    EXPECT_EQ(vq::testing::readFile(path), text) << "loading leaves the file alone";
  }

  // Loads the module's section with these lines.
  void loadLines(std::string_view lines) { loadFile("[Velquorandine]\n" + std::string(lines)); }

  // Saves into a new file and returns what it holds.
  std::string savedText() {
    const std::string path = files.freshPath("save");
    EXPECT_EQ(descriptor->saveSettings(path.c_str()), 1);
    return vq::testing::readFile(path);
  }

  // ---- frames ----

  void draw(Frame &frame, const Spectra &spectra) {
    touched = true;
    ASSERT_EQ(descriptor->render(frame.pixels.data(), frame.width, frame.height, frame.pitch,
                                 spectra.bytes()),
              1);
  }

  // The palette the current settings give at `height`, centre row first. A frame of another
  // centre row goes first, so that the palette is built anew, and every frame here comes after
  // a change of width, so that the peaks start at the bars. Column 0 shows full bars: the upper
  // bar the distances centreRow .. 1, the centre row entry 0 (from the lower bar, or for heights
  // 1 and 2 from the lower marker, which takes that colour only with ColouredHighs). Height 0
  // draws nothing; its palette shows in the next frame of height 1, which keeps it.
  std::vector<uint32_t> paletteSeen(int32_t height) {
    Frame other(1, height / 2 == 0 ? 2 : 0);
    draw(other, Spectra());
    const Spectra full = Spectra().upper(0, 255).lower(0, 255);
    Frame frame(2, height);
    draw(frame, full);
    if (height < 1) {
      frame = Frame(3, 1);
      draw(frame, full);
    }
    const int32_t centreRow = frame.height / 2;
    std::vector<uint32_t> entries;
    for (int32_t d = 0; d <= centreRow; ++d) {
      entries.push_back(frame.at(0, centreRow - d));
    }
    return entries;
  }

  static inline ModuleLibrary *library = nullptr;
  // Whether a test of this process has drawn a frame or loaded settings.
  static inline bool touched = false;
  const ModuleDescriptor *descriptor = nullptr;
  TempFolder files;
};

// ---- the descriptor ---------------------------------------------------------------------------

TEST_F(Module, DescriptorFields) {
  EXPECT_EQ(library->queryModule()(), descriptor) << "every call returns the same descriptor";
  EXPECT_EQ(descriptor->headerWord, 0);
  EXPECT_STREQ(descriptor->displayName, "Velquorandine");
  EXPECT_EQ(descriptor->flags, 6);
  // The name and the four callbacks lie inside the library.
  EXPECT_TRUE(library->holds(descriptor->displayName));
  EXPECT_TRUE(library->holds(reinterpret_cast<const void *>(descriptor->hook)));
  EXPECT_TRUE(library->holds(reinterpret_cast<const void *>(descriptor->render)));
  EXPECT_TRUE(library->holds(reinterpret_cast<const void *>(descriptor->saveSettings)));
  EXPECT_TRUE(library->holds(reinterpret_cast<const void *>(descriptor->loadSettings)));
  EXPECT_FALSE(library->holds(&files)) << "and the test's own data does not";

  // On the 32-bit target the host reads the descriptor as seven 32-bit words.
  if constexpr (sizeof(void *) == 4) {
    uint32_t words[7];
    std::memcpy(words, descriptor, sizeof words);
    const uint32_t expected[7] = {
        0,
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptor->displayName)),
        6,
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptor->hook)),
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptor->render)),
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptor->saveSettings)),
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptor->loadSettings)),
    };
    for (int word = 0; word < 7; ++word) {
      EXPECT_EQ(words[word], expected[word]) << "word " << word;
    }
  }
}

TEST_F(Module, LoaderOpensAgainAndCloses) {
  {
    // A second handle to the same library finds the same entry point; closing it leaves the
    // library loaded for the first.
    ModuleLibrary again(VQ_MODULE_PATH);
    ASSERT_EQ(again.queryModule(), library->queryModule()) << again.error();
    EXPECT_EQ(again.error(), "");
  }
  EXPECT_EQ(library->queryModule()(), descriptor);
  EXPECT_STREQ(descriptor->displayName, "Velquorandine");

  EXPECT_EQ(library->descriptor(), descriptor) << "the loader's checked descriptor";
  EXPECT_TRUE(library->ok()) << library->error();
}

TEST_F(Module, LoaderRefusesWhatIsNoModuleAndSaysWhy) {
  {
    std::ofstream text(files / "text.lib");
    text << "not a library";
  }
  struct Case {
    const char *what;
    std::string path;
    bool exportFound; // whether QueryModule is found, though the library is refused
    std::string mentions;
  };
  const Case cases[] = {
    {"a missing file", (files / "no-such-module.lib").string(), false, "no-such-module.lib"},
    {"a text file", (files / "text.lib").string(), false, "cannot load module"},
    {"a library without QueryModule", VQ_NO_QUERY_MODULE_PATH, false, "has no QueryModule"},
    {"a descriptor without callbacks", VQ_INCOMPLETE_MODULE_PATH, true, "no descriptor"},
  // A bare name is a file in the working directory, never a system library found by name.
#if defined(_WIN32)
    {"a system library by bare name", "kernel32.dll", false, "kernel32.dll"},
#else
    {"a system library by bare name", "libc.so.6", false, "libc.so.6"},
    {"a folder", files.path().string(), false, "folder"},
#endif
  // A FIFO with no writer would block dlopen for ever: refused before it is opened. (Node's file
  // functions, which the WebAssembly build reads the disk through, cannot make one.)
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    {"a FIFO", (files / "fifo.so").string(), false, "FIFO"},
#endif
  };
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
  ASSERT_EQ(mkfifo((files / "fifo.so").c_str(), 0600), 0);
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ModuleLibrary refused(c.path);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.descriptor(), nullptr);
    EXPECT_EQ(refused.queryModule() != nullptr, c.exportFound);
    EXPECT_NE(refused.error().find(c.mentions), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find(c.path), std::string::npos) << refused.error();
    EXPECT_FALSE(refused.holds(descriptor));
  }
}

// ---- frames -----------------------------------------------------------------------------------

TEST_F(Module, FirstFrameUsesTheDefaultsAndHookChangesNothing) {
  if (touched) {
    GTEST_SKIP() << "another test of this process drew or loaded first; run this one alone";
  }
  // Height 10 with full bars shows the whole default palette in column 0, the lower marker
  // white; hook() before, between and after frames changes nothing.
  descriptor->hook();
  Frame frame(2, 10);
  draw(frame, Spectra().upper(0, 255).lower(0, 255));
  descriptor->hook();
  descriptor->hook();
  Frame again(2, 10);
  draw(again, Spectra().upper(0, 255).lower(0, 255));
  descriptor->hook();

  const std::vector<uint32_t> &palette = cases::kPalettes[0].entries;
  std::vector<uint32_t> column;
  for (int32_t y = 0; y < frame.height; ++y) {
    column.push_back(frame.at(0, y));
  }
  const std::vector<uint32_t> expected = {palette[5], palette[4], palette[3], palette[2],
                                          palette[1], palette[0], palette[1], palette[2],
                                          palette[3], kWhite};
  EXPECT_EQ(column, expected);
  EXPECT_EQ(again.pixels, frame.pixels);
  EXPECT_EQ(frame.at(1, 5), kWhite) << "column 1 shows the silent bin 127: its centre marker";
  EXPECT_EQ(frame.at(1, 4), kUntouched);
}

TEST_F(Module, PalettesByHeightAndSettings) {
  for (const cases::PaletteCase &c : cases::kPalettes) {
    // ColouredHighs makes entry 0 show at heights 1 and 2 too; it leaves the palette alone.
    loadLines(std::string(c.profile) + "ColouredHighs=1\n");
    EXPECT_EQ(paletteSeen(c.height), c.entries) << c.what;
  }
  const cases::PaletteEntryCase &precise = cases::kPrecisionEntry;
  loadLines(precise.profile);
  const std::vector<uint32_t> entries = paletteSeen(precise.height);
  ASSERT_GT(entries.size(), static_cast<size_t>(precise.index));
  EXPECT_EQ(entries[static_cast<size_t>(precise.index)], precise.entry) << precise.what;
}

TEST_F(Module, PaletteFollowsLoadedSettingsFromItsNextRebuild) {
  loadDefaults();
  const std::vector<uint32_t> &defaults10 = cases::kPalettes[0].entries;
  const std::vector<uint32_t> &straight10 = cases::kPalettes[1].entries;
  const std::vector<uint32_t> &defaults12 = cases::kPalettes[3].entries;
  ASSERT_EQ(paletteSeen(10), defaults10);

  // The load changes neither the palette nor, at height 11, its size; ColouredHighs acts on the
  // next frame, in the old palette's colours: the lower marker 4 rows below the centre row.
  loadLines("Inverted=0\nColouredHighs=1\n");
  descriptor->hook();
  const Spectra full = Spectra().upper(0, 255).lower(0, 255);
  for (const int32_t height : {10, 11}) {
    Frame frame(1 + height, height); // a new width: the peaks start at the bars
    draw(frame, full);
    EXPECT_EQ(frame.at(0, 0), defaults10[5]) << "height " << height;
    EXPECT_EQ(frame.at(0, 5), defaults10[0]) << "height " << height;
    EXPECT_EQ(frame.at(0, height - 1), defaults10[static_cast<size_t>(height - 1 - 5)])
        << "height " << height;
  }

  // Height 12 rebuilds it, now with red and blue swapped; back at 10 it is rebuilt again.
  std::vector<uint32_t> straight12;
  for (const uint32_t pixel : defaults12) {
    straight12.push_back((pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16));
  }
  Frame frame(2, 12);
  draw(frame, full);
  std::vector<uint32_t> seen;
  for (int32_t d = 0; d <= 6; ++d) {
    seen.push_back(frame.at(0, 6 - d));
  }
  EXPECT_EQ(seen, straight12);
  EXPECT_EQ(paletteSeen(10), straight10);
}

TEST_F(Module, WorkedExampleTwoFrames) {
  for (const int32_t colouredHighs : {0, 1}) {
    loadLines("ColouredHighs=" + std::to_string(colouredHighs) + "\n");
    const std::vector<uint32_t> palette = paletteSeen(cases::kExampleHeight);
    ASSERT_EQ(palette.size(), 5u);
    int frameNumber = 0;
    for (const cases::ExampleFrame &step : cases::kWorkedExample) {
      ++frameNumber;
      // The first frame is the first of width 4, so the peaks start at 0.
      Frame frame(cases::kExampleWidth, cases::kExampleHeight);
      draw(frame, Spectra::at(cases::kExampleBins, step.upper, step.lower));
      // With ColouredHighs every W is the palette entry of its distance from the centre row.
      std::vector<std::string> expected = step.picture;
      for (size_t y = 0; y < expected.size(); ++y) {
        for (char &symbol : expected[y]) {
          if (colouredHighs != 0 && symbol == 'W') {
            symbol = static_cast<char>('0' + std::abs(static_cast<int>(y) - 4));
          }
        }
      }
      EXPECT_EQ(picture(frame, palette), expected)
          << "frame " << frameNumber << ", ColouredHighs " << colouredHighs;
    }
  }
}

TEST_F(Module, EnhanceAndColouredHighsReachTheNextFrame) {
  loadDefaults();
  const std::vector<uint32_t> palette = paletteSeen(9);
  loadLines("ColouredHighs=1\nEnhance=1\n");

  // With Enhance, width 8 shows bins 0, 15, 32, 53, 79, 114, 174 and 255; a silent frame after a
  // width change is one line on the centre row, now in the palette's centre colour.
  Frame silent(8, 9);
  draw(silent, Spectra());
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(silent.at(x, y), y == 4 ? palette[0] : kUntouched) << x << "," << y;
    }
  }
  Frame frame(8, 9);
  draw(frame, Spectra::at({0, 15, 32, 53, 79, 114, 174, 255}, {1, 2, 3, 4, 0, 0, 0, 4},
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

// ---- settings ---------------------------------------------------------------------------------

TEST_F(Module, MissingFileGivesTheDefaultsSavedInKeyOrder) {
  loadLines("Inverted=0\nMaxHue=3\n");
  loadDefaults();
  EXPECT_EQ(visible(savedText()), visible(cases::savedFile(cases::kDefaultTexts)));
}

TEST_F(Module, LoadClampsAndSavesBack) {
  for (const cases::ProfileCase &c : cases::kProfiles) {
    loadDefaults();
    loadFile(c.file);
    EXPECT_EQ(visible(savedText()), visible(cases::savedFile(c.saved))) << c.what;
  }
  for (const cases::AwkwardProfile &c : cases::kAwkwardProfiles) {
    loadDefaults();
    loadFile(c.file);
    EXPECT_EQ(visible(savedText()), visible(cases::savedFile(c.saved))) << c.what;
  }
}

TEST_F(Module, UnwritableTargetsKeepTheFilesAndTheSettings) {
  loadLines("MinHue=1\nMaxHue=2\n");
  const std::set<std::string> before = files.names();
  vq::testing::fs::create_directory(files / "sub");
  EXPECT_EQ(descriptor->saveSettings((files / "sub").string().c_str()), 1);
  EXPECT_EQ(descriptor->saveSettings((files / "missing" / "profile.ini").string().c_str()), 1);
  EXPECT_TRUE(vq::testing::fs::is_directory(files / "sub"));
  EXPECT_TRUE(vq::testing::fs::is_empty(files / "sub"));
  EXPECT_FALSE(vq::testing::fileExists(files / "missing"));
  std::set<std::string> after = files.names();
  after.erase("sub");
  EXPECT_EQ(after, before) << "no file made, no temporary file left";
  EXPECT_EQ(visible(savedText()), visible(cases::savedFile({"1", "0", "0", "1.000000", "2.000000",
                                                            "0.750000", "1.000000"})))
      << "the settings in memory stay as they were";

  // A load from a path in a missing folder gives the defaults.
  EXPECT_EQ(descriptor->loadSettings((files / "missing" / "profile.ini").string().c_str()), 1);
  EXPECT_EQ(visible(savedText()), visible(cases::savedFile(cases::kDefaultTexts)));
}

TEST_F(Module, ArbitraryFilesNeitherCrashNorEscapeTheRanges) {
  std::mt19937 random(11);
  const std::string_view pieces[] = {"[Velquorandine]",
                                     "[velquorandine",
                                     "Inverted",
                                     "MinHue",
                                     "MaxHue",
                                     "Brightness",
                                     "Saturation",
                                     "=",
                                     " ",
                                     "\t",
                                     "\r\n",
                                     "\n",
                                     "-",
                                     "+",
                                     ".",
                                     "e",
                                     "d",
                                     "9",
                                     "0",
                                     "1e39",
                                     "\"",
                                     "'",
                                     ";",
                                     "\xEF\xBB\xBF",
                                     std::string_view("\0", 1),
                                     "\xFF"};
  for (int i = 0; i < 200; ++i) {
    std::string bytes;
    const int count = static_cast<int>(random() % 80);
    for (int k = 0; k < count; ++k) {
      bytes += pieces[random() % std::size(pieces)];
    }
    loadFile(bytes);

    // What is saved lies in the ranges the clamp guarantees.
    const std::string saved = savedText();
    const std::vector<double> v = savedValues(saved);
    const double minHue = v[3], maxHue = v[4], brightness = v[5], saturation = v[6];
    const std::string where = visible(bytes) + " saved " + visible(saved);
    ASSERT_FALSE(std::isnan(minHue) || std::isnan(maxHue)) << where;
    EXPECT_LE(maxHue, 6.0) << where;
    EXPECT_LE(minHue, maxHue) << where;
    EXPECT_TRUE(minHue >= 0.0 || minHue == maxHue) << where;
    EXPECT_TRUE(brightness >= 0.0 && brightness <= 1.0) << where;
    EXPECT_TRUE(saturation >= 0.0 && saturation <= 1.0) << where;
  }
}

} // namespace
