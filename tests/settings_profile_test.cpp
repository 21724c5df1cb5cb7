// Settings loaded and saved through the key table: the order of the keys, every row of the
// table, profiles from files through the INI store, the report of what a load took, round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/velquorandine.h"
#include "settings/clamp.h"
#include "settings/ini_store.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/profile_report.h"
#include "settings/settings_table.h"
#include "tests/support/cases.h"
#include "tests/support/files.h"
#include "tests/support/settings.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;
using vq::testing::describe;
using vq::testing::readFile;
using vq::testing::sameSettings;
using vq::testing::TempFolder;
using vq::testing::visible;
using vq::testing::writeFile;

constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

// Put in front of each case's key lines, so a case lists only its keys. The trailing newline is
// needed for the first key to start on a line of its own.
const std::string kSection = "[Velquorandine]\n";

// ---- loading and saving through the key table ---------------------------------------------------

// A store that records every call and serves values from a list, like the Windows functions.
struct RecordedCall {
  // The texts are copied, so a record does not depend on the caller's buffers after the call has
  // returned.
  std::string section;
  std::string key;
  std::string text; // the default text of a read, the value of a write
  // Counts the terminating NUL of a read; writes have no buffer and record 0.
  uint32_t bufferSize;
  // Kept as the bare pointer, not copied, so that a test can check that the very pointer given by
  // the host arrives.
  const char *path;
};

// What the fake store holds and what was asked of it. Only the key is looked up in values, the
// section is merely recorded, and writes do not change values: a later read still sees what the
// test put there.
struct FakeProfile {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<RecordedCall> reads;
  std::vector<RecordedCall> writes;
};

// The store's functions are template arguments and carry no object of their own, so they reach the
// current test's data through this pointer. It is set only while a FakeStore test runs; calling
// the fakes outside one would dereference null.
FakeProfile *gFake = nullptr;

// Records the call, then copies the value found, or the default text, into the buffer and returns
// its length without the NUL. bufferSize must be at least 1, because one byte is kept for the
// terminator.
uint32_t fakeRead(const char *section, const char *key, const char *defaultText, char *buffer,
                  uint32_t bufferSize, const char *path) noexcept {
  gFake->reads.push_back({section, key, defaultText, bufferSize, path});
  std::string_view text = defaultText;
  // The search does not stop at a match, so with duplicate names the last one wins. An entry with
  // an empty value also counts as found and replaces the default.
  for (const auto &[name, value] : gFake->values) {
    if (name == key) {
      text = value;
    }
  }
  // Cuts the text to leave room for the NUL: with a buffer size of 5, "12345" is copied as "1234"
  // and 4 is returned.
  const size_t length = std::min<size_t>(text.size(), bufferSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

// Only records the value and reports success, so saving here never meets a failing store.
bool fakeWrite(const char *section, const char *key, const char *value, const char *path) noexcept {
  gFake->writes.push_back({section, key, value, 0, path});
  return true;
}

// Wraps the fakes in the key-by-key load and save templates, so the tests that use it exercise
// those templates and the key table without touching a file.
constexpr vq::ProfileStore kFakeStore{vq::loadKeyByKey<fakeRead>, vq::saveKeyByKey<fakeWrite>};

// GoogleTest builds a new fixture object for each test, so the recorded calls and values start
// empty every time.
class FakeStore : public ::testing::Test {
protected:
  void SetUp() override { gFake = &fake; }
  void TearDown() override { gFake = nullptr; }
  FakeProfile fake;
};

using vq::cases::kKeyOrder;

TEST_F(FakeStore, LoadVisitsTheKeysInOrder) {
  const char *const path = "some/profile.ini";
  // The nines differ from every default, so a field that loading failed to set would show in the
  // final comparison.
  Settings s{9, 9, 9, 9.0f, 9.0f, 9.0f, 9.0f};
  vq::loadProfile(s, path, kFakeStore);
  // An assertion that ends the test, because the loop below uses the same index for kKeyOrder and
  // would run past its end if there were more reads.
  ASSERT_EQ(fake.reads.size(), std::size(kKeyOrder));
  for (size_t i = 0; i < fake.reads.size(); ++i) {
    EXPECT_EQ(fake.reads[i].section, "Velquorandine");
    EXPECT_EQ(fake.reads[i].key, kKeyOrder[i].key);
    EXPECT_EQ(fake.reads[i].text, kKeyOrder[i].defaultText);
    EXPECT_EQ(fake.reads[i].bufferSize, kKeyOrder[i].readLimit);
    // Both sides are const char pointers, so this compares addresses, not characters: a copy of
    // the path with equal text would fail.
    EXPECT_EQ(fake.reads[i].path, path) << "the host's path, unchanged";
  }
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_TRUE(sameSettings(s, Settings{1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f})) << describe(s);
}

TEST_F(FakeStore, SaveWritesTheKeysInOrder) {
  const char *const path = "some/profile.ini";
  vq::saveProfile(vq::kDefaultSettings, path, kFakeStore);
  const vq::cases::SavedTexts &texts = vq::cases::kDefaultTexts;
  ASSERT_EQ(fake.writes.size(), std::size(kKeyOrder));
  for (size_t i = 0; i < fake.writes.size(); ++i) {
    EXPECT_EQ(fake.writes[i].section, "Velquorandine");
    EXPECT_EQ(fake.writes[i].key, kKeyOrder[i].key);
    EXPECT_EQ(fake.writes[i].text, texts[i]);
    EXPECT_EQ(fake.writes[i].path, path);
  }
  EXPECT_TRUE(fake.reads.empty());
}

// The defaults exist twice, as texts in the table and as numbers in kDefaultSettings; this keeps
// the two in step. The kind of a row decides which of its two member pointers is used and which
// parser reads its text.
TEST(SettingsTable, DefaultTextsGiveTheInitialSettings) {
  Settings s{};
  for (const vq::SettingRow &row : vq::kSettingsTable) {
    if (row.kind == vq::SettingKind::Integer) {
      s.*row.integerField = vq::parseInteger(row.defaultText);
    } else {
      s.*row.realField = vq::parseFloat(row.defaultText);
    }
  }
  EXPECT_TRUE(sameSettings(s, vq::kDefaultSettings)) << describe(s);
}

// Each row on its own: its key reaches its field when loading, and its field reaches its key
// when saving, and no other.
TEST_F(FakeStore, EveryRowOfTheTable) {
  // One key set to a value other than its default. The saved text may differ from the loaded one,
  // as reals are written with six decimals: "1.5" comes back as "1.500000". The hues are chosen so
  // that the minimum stays below the maximum and clamping changes no second field.
  struct Case {
    std::string_view key;
    std::string_view text;
    std::string_view savedText;
    Settings loaded;
  };
  const Case cases[] = {
      {"Inverted", "0", "0", {0, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"Enhance", "1", "1", {1, 1, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"ColouredHighs", "-3", "-3", {1, 0, -3, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"MinHue", "1.5", "1.500000", {1, 0, 0, 1.5f, 5.0f, 0.75f, 1.0f}},
      {"MaxHue", "4.25", "4.250000", {1, 0, 0, 0.0f, 4.25f, 0.75f, 1.0f}},
      {"Brightness", "0.5", "0.500000", {1, 0, 0, 0.0f, 5.0f, 0.5f, 1.0f}},
      {"Saturation", "0.25", "0.250000", {1, 0, 0, 0.0f, 5.0f, 0.75f, 0.25f}},
  };
  ASSERT_EQ(std::size(cases), std::size(vq::kSettingsTable));
  const vq::cases::SavedTexts &defaultTexts = vq::cases::kDefaultTexts;
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case &c = cases[row];
    // Assigns new contents to the same object, so gFake stays valid while the records of the
    // previous row are dropped.
    fake = FakeProfile{};
    fake.values = {{std::string(c.key), std::string(c.text)}};
    Settings s = vq::kDefaultSettings;
    vq::loadProfile(s, "p", kFakeStore);
    EXPECT_TRUE(sameSettings(s, c.loaded)) << c.key << ": " << describe(s);

    vq::saveProfile(s, "p", kFakeStore);
    ASSERT_EQ(fake.writes.size(), std::size(cases));
    for (size_t i = 0; i < fake.writes.size(); ++i) {
      // Relies on the cases standing in the order in which the keys are written: write number row
      // must carry the new text and the others their default texts.
      EXPECT_EQ(fake.writes[i].text, i == row ? c.savedText : defaultTexts[i])
          << c.key << " saved, key " << fake.writes[i].key;
    }
  }
}

TEST_F(FakeStore, NullPathTouchesNoStore) {
  // Starts away from the defaults, to show that loading with a null path still overwrites every
  // field instead of leaving the settings alone.
  Settings s{0, 1, 1, 2.0f, 3.0f, 0.5f, 0.5f};
  vq::loadProfile(s, nullptr, kFakeStore);
  EXPECT_TRUE(sameSettings(s, vq::kDefaultSettings)) << "no file: the defaults";
  vq::saveProfile(s, nullptr, kFakeStore);
  EXPECT_TRUE(fake.reads.empty());
  EXPECT_TRUE(fake.writes.empty());
}

// Loading real files through the INI store: parsing, read limits and clamping together.
TEST(LoadProfile, FromFiles) {
  // A real text of exactly 31 characters, whose exponent is the last two of them, and the same
  // text one character longer, whose exponent digit is then cut off.
  std::string fits = "-0.5";
  // Four characters padded to 29 plus "e2" make 31, the most that a read limit of 32 leaves beside
  // the NUL. The whole text is read, giving -0.5 times 100, which is -50.
  fits.resize(29, '0');
  fits += "e2";
  std::string cut = "-0.5";
  // One more zero makes 32 characters, so the cut leaves a bare "e" at the end. An exponent
  // without digits is not part of the number, and the value stays -0.5.
  cut.resize(30, '0');
  cut += "e2";
  ASSERT_EQ(fits.size(), 31u);

  struct Case {
    const char *what;
    std::string lines;
    Settings expected;
  };
  // The expected values include clamping after parsing: Brightness and Saturation are held to 0 to
  // 1, MaxHue 1e39 becomes infinity and then 6, and a MaxHue below MinHue pulls MinHue down to it.
  // Integers keep four characters, sign included, so "-12345" gives -123.
  const Case cases[] = {
      {"empty section: defaults", "", {1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"all seven",
       "Inverted=0\nEnhance=1\nColouredHighs=1\nMinHue=1\nMaxHue=3\nBrightness=0.5\n"
       "Saturation=0.25\n",
       {0, 1, 1, 1.0f, 3.0f, 0.5f, 0.25f}},
      {"Brightness -0.5", "Brightness=-0.5\n", {1, 0, 0, 0.0f, 5.0f, 0.0f, 1.0f}},
      {"Saturation 2", "Saturation=2\n", {1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"MaxHue -1 pulls MinHue", "MinHue=5\nMaxHue=-1\n", {1, 0, 0, -1.0f, -1.0f, 0.75f, 1.0f}},
      {"MaxHue 1e39", "MaxHue=1e39\n", {1, 0, 0, 0.0f, 6.0f, 0.75f, 1.0f}},
      {"Saturation -1e400", "Saturation=-1e400\n", {1, 0, 0, 0.0f, 5.0f, 0.75f, 0.0f}},
      {"no words",
       "MinHue=inf\nMaxHue=nan\nBrightness=infinity\n",
       {1, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f}},
      {"d exponent", "MaxHue=2.5d-1\n", {1, 0, 0, 0.0f, 0.25f, 0.75f, 1.0f}},
      {"five digits: the first four", "Inverted=12345\n", {1234, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"negative: sign and three digits",
       "Enhance=-12345\n",
       {1, -123, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"empty value: 0, not the default", "Inverted=\n", {0, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"blanks trimmed before the cut",
       "Inverted=   1234   \n",
       {1234, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"quoted", "ColouredHighs=\"1\"\nBrightness='0.5'\n", {1, 0, 1, 0.0f, 5.0f, 0.5f, 1.0f}},
      {"31 characters of a real", "MaxHue=" + fits + "\n", {1, 0, 0, -50.0f, -50.0f, 0.75f, 1.0f}},
      {"the 32nd character is cut", "MaxHue=" + cut + "\n", {1, 0, 0, -0.5f, -0.5f, 0.75f, 1.0f}},
      {"a long real cut to 31 characters",
       "MaxHue=-" + std::string(40, '1') + "\n",
       {1, 0, 0, static_cast<float>(-111111111111111111111111111111.0),
        static_cast<float>(-111111111111111111111111111111.0), 0.75f, 1.0f}},
  };
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  for (const Case &c : cases) {
    // The other section comes first and has an Inverted of its own; taking it by mistake would
    // give 7 where the cases expect 1 or their own value.
    writeFile(file, "[Other]\nInverted=7\n" + kSection + c.lines);
    Settings s{9, 9, 9, 9.0f, 9.0f, 9.0f, 9.0f};
    vq::loadProfile(s, file.string().c_str(), vq::kIniFileStore);
    EXPECT_TRUE(sameSettings(s, c.expected)) << c.what << ": " << describe(s);
  }
}

// The report of a profile says what a load through the INI store does: the same settings, and
// the entry it names as deciding each one is the one loading reads.
TEST(ProfileReport, SaysWhatLoadProfileLoads) {
  // The two tables have different element types, so their names and bytes are gathered into one
  // list and run through the same checks.
  std::vector<std::pair<std::string, std::string_view>> files;
  for (const vq::cases::ProfileCase &c : vq::cases::kProfiles) {
    files.emplace_back(c.what, c.file);
  }
  for (const vq::cases::AwkwardProfile &c : vq::cases::kAwkwardProfiles) {
    files.emplace_back(c.what, c.file);
  }
  TempFolder folder;
  int number = 0;
  for (const auto &[what, bytes] : files) {
    const fs::path file = folder / ("profile-" + std::to_string(number++) + ".ini");
    writeFile(file, bytes);
    Settings loaded{};
    vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);
    const vq::ProfileReport report = vq::reportProfile(file.string().c_str());
    ASSERT_TRUE(report.readable) << what;
    EXPECT_TRUE(sameSettings(report.loaded, loaded)) << what << ": " << describe(report.loaded);
    // The same bytes reported from memory must lead to the same settings as the file.
    EXPECT_TRUE(sameSettings(vq::reportProfileBytes(bytes).loaded, loaded)) << what;
    for (int i = 0; i < vq::kSettingsCount; ++i) {
      const vq::ReportedSetting &setting = report.settings[i];
      // A negative entry means that no line of the file decided this setting, and its text is then
      // the table's default. Otherwise it is an index into report.entries, whose row must point
      // back to this setting and whose value, cut to one less than the read limit, is the text
      // used.
      if (setting.entry >= 0) {
        const vq::ReportedEntry &entry = report.entries[static_cast<size_t>(setting.entry)];
        EXPECT_TRUE(entry.read) << what;
        EXPECT_EQ(entry.row, i) << what;
        EXPECT_EQ(setting.text, entry.value.substr(0, vq::kSettingsTable[i].readLimit - 1)) << what;
      } else {
        EXPECT_EQ(setting.text, vq::kSettingsTable[i].defaultText) << what;
      }
    }
  }
  // A file that cannot be read is reported as such, yet the report still carries the settings a
  // load would give, the defaults.
  const vq::ProfileReport none = vq::reportProfile((folder / "missing.ini").string().c_str());
  EXPECT_FALSE(none.readable);
  EXPECT_TRUE(sameSettings(none.loaded, vq::kDefaultSettings));
}

// The golden profiles through the INI store, on every platform: loaded, then saved into a new
// file. (The module itself uses the system's functions on Windows.)
TEST(LoadProfile, GoldenProfilesLoadAndSaveThroughTheIniStore) {
  TempFolder folder;
  int number = 0;
  for (const vq::cases::ProfileCase &c : vq::cases::kProfiles) {
    const fs::path file = folder / ("profile-" + std::to_string(number++) + ".ini");
    // Saved under another name, so the result holds only what saving writes and no line kept from
    // the source. The number has already moved on: profile-0 is saved as saved-1.
    const fs::path saved = folder / ("saved-" + std::to_string(number) + ".ini");
    writeFile(file, c.file);
    Settings s{9, 9, 9, 9.0f, 9.0f, 9.0f, 9.0f};
    vq::loadProfile(s, file.string().c_str(), vq::kIniFileStore);
    vq::saveProfile(s, saved.string().c_str(), vq::kIniFileStore);
    EXPECT_EQ(visible(readFile(saved)), visible(vq::cases::savedFile(c.saved))) << c.what;
  }
}

TEST(LoadProfile, MissingFileGivesTheDefaultsAndSavingThemWritesTheExactTexts) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  Settings s{0, 1, 1, 2.0f, 3.0f, 0.5f, 0.5f};
  vq::loadProfile(s, file.string().c_str(), vq::kIniFileStore);
  EXPECT_TRUE(sameSettings(s, vq::kDefaultSettings)) << describe(s);
  EXPECT_FALSE(fs::exists(file)) << "loading creates nothing";

  vq::saveProfile(s, file.string().c_str(), vq::kIniFileStore);
  EXPECT_EQ(readFile(file), vq::cases::savedFile(vq::cases::kDefaultTexts));
}

// Saving does not clamp: a MinHue above MaxHue and an infinity are written as they are. The
// existing MaxHue line keeps its place and its spacing around the equals sign, the absent keys
// follow in table order at the end of the section, and the comment and the other section stay
// untouched. 0.0078125 is an exact half at the sixth decimal and rounds away from zero to
// 0.007813.
TEST(SaveProfile, WritesValuesAsTheyStand) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "; mine\n[Velquorandine]\nMaxHue = 1\n\n[Other]\nk=v\n");
  const Settings s{-1, 1234, 0, 7.0f, -FLT_MAX, 0.0078125f, kFloatInfinity};
  vq::saveProfile(s, file.string().c_str(), vq::kIniFileStore);
  EXPECT_EQ(readFile(file), "; mine\n[Velquorandine]\n"
                            "MaxHue = -340282346638528859811704183484516925440.000000\n"
                            "Inverted=-1\n"
                            "Enhance=1234\n"
                            "ColouredHighs=0\n"
                            "MinHue=7.000000\n"
                            "Brightness=0.007813\n"
                            "Saturation=inf\n"
                            "\n[Other]\nk=v\n");

  // loading that back: MaxHue cut to its first 31 characters, MinHue following it down, the
  // infinity's text read as no number
  Settings loaded{};
  vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);
  // The minus sign and the first 30 digits make up the 31 characters that are read, so the value
  // loses its last nine integer digits.
  const auto cutMaxHue = static_cast<float>(-340282346638528859811704183484.0);
  EXPECT_TRUE(sameSettings(
      loaded, Settings{-1, 1234, 0, cutMaxHue, cutMaxHue, static_cast<float>(0.007813), 0.0f}))
      << describe(loaded);
}

// Save, load, save: the second save writes the same text, and what loads is what the text says.
TEST(ProfileRoundTrip, SaveThenLoad) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  // A fixed seed, so every run tries the same hundred settings.
  std::mt19937 random(3);
  // Both ranges reach beyond what clamping allows, and the two hues are drawn independently, so
  // some have MinHue above MaxHue.
  std::uniform_real_distribution<float> hue(-2.0f, 8.0f);
  std::uniform_real_distribution<float> level(-0.5f, 1.5f);
  // No value takes more than four characters, sign included, so the read limit never cuts an
  // integer and the flags must come back unchanged.
  std::uniform_int_distribution<int32_t> flag(-999, 9999);
  for (int i = 0; i < 100; ++i) {
    // Initializers in braces are evaluated from left to right, which keeps the order of the draws,
    // and so the values, well defined.
    const Settings s{flag(random), flag(random),  flag(random), hue(random),
                     hue(random),  level(random), level(random)};
    vq::saveProfile(s, file.string().c_str(), vq::kIniFileStore);
    const std::string firstText = readFile(file);
    Settings loaded{};
    vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);

    // Repeats by hand what a save and a load do to each real: format, parse, and only then clamp.
    // A Brightness of 1.2 is written as "1.200000" and becomes 1 on loading.
    Settings expected{s.Inverted,
                      s.Enhance,
                      s.ColouredHighs,
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.MinHue))),
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.MaxHue))),
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.Brightness))),
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.Saturation)))};
    vq::clampSettings(expected);
    ASSERT_TRUE(sameSettings(loaded, expected)) << describe(s) << " loaded " << describe(loaded);
    // Six decimals are off by at most half a unit of the last one, 5e-7; the 2^-24 allows for
    // rounding the text back to a float.
    EXPECT_NEAR(static_cast<double>(loaded.Brightness),
                std::clamp(static_cast<double>(s.Brightness), 0.0, 1.0), 5e-7 + 0x1p-24);

    // what loaded saves to a text that loads back to itself and saves the same again
    vq::saveProfile(loaded, file.string().c_str(), vq::kIniFileStore);
    const std::string secondText = readFile(file);
    Settings reloaded{};
    vq::loadProfile(reloaded, file.string().c_str(), vq::kIniFileStore);
    ASSERT_TRUE(sameSettings(reloaded, loaded))
        << describe(loaded) << " reloaded " << describe(reloaded);
    vq::saveProfile(reloaded, file.string().c_str(), vq::kIniFileStore);
    ASSERT_EQ(readFile(file), secondText);
    // The first text need only match when loading changed nothing. A Brightness of 1.2 is first
    // saved as "1.200000" but after loading as "1.000000".
    if (sameSettings(s, loaded)) {
      EXPECT_EQ(secondText, firstText);
    }
  }
  // values that six decimals hold exactly come back exactly
  const Settings exact{0, 1, 1, 1.25f, 3.5f, 0.125f, 0.5f};
  vq::saveProfile(exact, file.string().c_str(), vq::kIniFileStore);
  Settings loaded{};
  vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);
  EXPECT_TRUE(sameSettings(loaded, exact)) << describe(loaded);
}

} // namespace
