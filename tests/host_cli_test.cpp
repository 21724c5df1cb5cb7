// The preview host's command line, end to end through the built program and white box: errors
// said with what was wrong, the settings commands, mistyped names, sizes and backgrounds, the
// options that render, demo and play share, and which frames a render draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/cli/command_options.h"
#include "host/cli/render_job.h"
#include "host/cli/suggestions.h"
#include "host/render/frame_buffer.h"
#include "playerkit/host_error.h"
#include "playerkit/value_ranges.h"
#include "settings/settings_table.h"
#include "tests/support/cases.h"
#include "tests/support/host.h"

namespace {

namespace fs = std::filesystem;
using namespace vq::host;
using namespace vq::host::testing;

// ---- End to end: errors ---------------------------------------------------------------------

struct ErrorCase {
  const char *name;
  std::vector<std::string> arguments; // "{lib}" stands for the library without QueryModule
  int status;
  std::vector<std::string> mentions; // texts the error message must contain
};

void PrintTo(const ErrorCase &c, std::ostream *out) { *out << c.name; }

class Errors : public HostTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, SayWhatWasWrongAndExitNonZero) {
  const ErrorCase &c = GetParam();
  writeWav(path("ok.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  writeWav(path("none.wav"), 8000, {Channel{}});
  std::ofstream(path("garbage.wav")) << "RIFF, but then nothing that a WAV file holds";
  std::ofstream(path("empty.wav")).close();

  std::vector<std::string> arguments = c.arguments;
  for (std::string &argument : arguments) {
    if (argument == "{lib}") {
      argument = VQ_NO_QUERY_MODULE_PATH;
    }
  }
  const ProgramRun run = preview(arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  for (const std::string &text : c.mentions) {
    EXPECT_NE(run.err.find(text), std::string::npos)
        << "the message does not mention '" << text << "':\n"
        << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

const std::vector<std::string> kRenderOk = {"render", "ok.wav", "-o", "out.png"};

std::vector<std::string> renderOkWith(std::vector<std::string> more) {
  std::vector<std::string> arguments = kRenderOk;
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        ErrorCase{"MissingAudio",
                  {"render", "missing.wav", "-o", "out.png"},
                  1,
                  {"missing.wav", "no such file"}},
        ErrorCase{"CorruptAudio",
                  {"render", "garbage.wav", "-o", "out.png"},
                  1,
                  {"cannot read audio file 'garbage.wav'"}},
        ErrorCase{"EmptyFile",
                  {"render", "empty.wav", "-o", "out.png"},
                  1,
                  {"cannot read audio file 'empty.wav'"}},
        ErrorCase{
            "NoSamples", {"render", "none.wav", "-o", "out.png"}, 1, {"none.wav", "no samples"}},
        ErrorCase{"SizeZero", renderOkWith({"--size", "0x48"}), 2, {"--size", "0x48"}},
        ErrorCase{"SizeNotWxH", renderOkWith({"--size", "big"}), 2, {"--size", "big"}},
        ErrorCase{"SizeTooLarge", renderOkWith({"--size", "9000x100"}), 2, {"--size", "8192"}},
        ErrorCase{"PitchBelowWidth",
                  renderOkWith({"--size", "64x48", "--pitch", "63"}),
                  2,
                  {"--pitch", "63"}},
        ErrorCase{"FpsZero", renderOkWith({"--fps", "0"}), 2, {"--fps"}},
        ErrorCase{
            "BadBackground", renderOkWith({"--background", "red"}), 2, {"--background", "red"}},
        ErrorCase{"BadScale",
                  renderOkWith({"--db-floor", "-10", "--db-ceiling", "-20"}),
                  2,
                  {"--db-floor"}},
        ErrorCase{"AtPastTheEnd", renderOkWith({"--at", "5"}), 2, {"--at", "past the end"}},
        ErrorCase{"SheetOfNone", renderOkWith({"--sheet", "0"}), 2, {"--sheet"}},
        ErrorCase{
            "SheetOnAVideo", {"render", "ok.wav", "-o", "out.mp4", "--sheet", "4"}, 2, {"--sheet"}},
        ErrorCase{"TileWidthWithoutSheet",
                  renderOkWith({"--tile-width", "100"}),
                  2,
                  {"--tile-width", "--sheet"}},
        ErrorCase{"TileWidthOverTheFrame",
                  renderOkWith({"--size", "64x48", "--sheet", "2", "--tile-width", "65"}),
                  2,
                  {"--tile-width", "64"}},
        ErrorCase{"OddSizeForH264",
                  {"render", "ok.wav", "-o", "out.mp4", "--size", "65x48"},
                  2,
                  {"even"}},
        ErrorCase{"UnknownOutput", {"render", "ok.wav", "-o", "out.txt"}, 2, {"out.txt"}},
        ErrorCase{
            "OutputFolderMissing", {"render", "ok.wav", "-o", "no/such/out.png"}, 2, {"no/such"}},
        ErrorCase{"MissingModule",
                  renderOkWith({"--module", "nomodule.so"}),
                  2,
                  {"nomodule.so", "does not exist"}},
        ErrorCase{"NotALibrary",
                  renderOkWith({"--module", "ok.wav"}),
                  1,
                  {"cannot load module 'ok.wav'"}},
        ErrorCase{"LibraryWithoutQueryModule",
                  renderOkWith({"--module", "{lib}"}),
                  1,
                  {"has no QueryModule"}},
        ErrorCase{"MissingProfile",
                  renderOkWith({"--profile", "none.ini"}),
                  2,
                  {"none.ini", "does not exist"}},
        ErrorCase{"NoSubcommand", {}, 2, {}},
        ErrorCase{"UnknownOption", renderOkWith({"--colour", "red"}), 2, {"--colour"}}),
    [](const auto &test) { return std::string(test.param.name); });

// ---- End to end: settings -------------------------------------------------------------------

using SettingsCommands = HostTest;

// What `settings show` prints for these seven texts.
std::string settingsShowText(const vq::cases::SavedTexts &texts) {
  std::string shown = "[Velquorandine]\n";
  for (size_t i = 0; i < texts.size(); ++i) {
    shown += std::string(vq::cases::kKeyOrder[i].key) + "=" + std::string(texts[i]) + "\n";
  }
  return shown;
}

std::string defaultSettingsText() { return settingsShowText(vq::cases::kDefaultTexts); }

TEST_F(SettingsCommands, EnhanceWithLogBandsIsWarnedAboutWhereverItComesFrom) {
  writeWav(path("in.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  std::ofstream(path("enhance.ini")) << "[Velquorandine]\nEnhance=1\n";
  std::ofstream(path("plain.ini")) << "[Velquorandine]\nEnhance=0\n";
  struct Case {
    std::vector<std::string> more;
    bool warned;
  };
  const Case cases[] = {
      {{"--set", "Enhance=1"}, true},
      {{"--profile", "enhance.ini"}, true},
      {{"--set", "Enhance=-3"}, true}, // any non-zero value is on
      {{"--profile", "enhance.ini", "--set", "Enhance=0"}, false},
      {{"--set", "Enhance=1", "--bands", "linear"}, false},
      {{"--profile", "plain.ini"}, false},
      {{}, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"render", "in.wav", "-o", "out.png", "--size", "64x48"};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    const ProgramRun run = preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool warned = run.err.find("Enhance with log bands") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << ::testing::PrintToString(c.more) << ": " << run.err;
    if (warned) {
      EXPECT_NE(run.err.find("--bands linear"), std::string::npos) << run.err;
    }
  }
}

TEST_F(SettingsCommands, InitWritesTheDefaultsAndShowReadsThemBack) {
  const ProgramRun init = preview({"settings", "init", "mine.ini"});
  ASSERT_EQ(init.status, 0) << init.err;
  ASSERT_TRUE(fs::exists(dir / "mine.ini"));
  const ProgramRun show = preview({"settings", "show", "mine.ini"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out, defaultSettingsText());
}

TEST_F(SettingsCommands, WithoutAProfileTheUsersOwn) {
  // The file the GStreamer element and the Audacious plugin read: init makes it, with the
  // folders above it open to this user only, and show reads it back.
  struct Case {
    const char *configHome; // nullptr: unset
    std::string profile;    // below the test's folder
  };
  const Case cases[] = {
      {"cfg", "home/.config/velquorandine/velquorandine.ini"}, // relative: ignored
      {nullptr, "home/.config/velquorandine/velquorandine.ini"},
      {"ABS", "xdg/velquorandine/velquorandine.ini"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.configHome != nullptr ? c.configHome : "(unset)");
    fs::remove_all(dir / "home");
    fs::remove_all(dir / "xdg");
    const ScopedVariable home("HOME", (dir / "home").string());
    std::optional<ScopedVariable> config;
    if (c.configHome != nullptr) {
      config.emplace("XDG_CONFIG_HOME",
                     std::string(c.configHome) == "ABS" ? (dir / "xdg").string() : c.configHome);
    } else {
      config.emplace("XDG_CONFIG_HOME", "");
      unsetenv("XDG_CONFIG_HOME");
    }
    const ProgramRun init = preview({"settings", "init"});
    ASSERT_EQ(init.status, 0) << init.err;
    ASSERT_TRUE(fs::is_regular_file(dir / c.profile)) << init.out;
    EXPECT_EQ(fs::status(fs::path(dir / c.profile).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    const ProgramRun show = preview({"settings", "show"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, defaultSettingsText());
  }
}

TEST_F(SettingsCommands, ShowPrintsTheValuesAfterTheModulesClamps) {
  int number = 0;
  for (const vq::cases::ProfileCase &c : vq::cases::kProfiles) {
    const std::string name = "profile-" + std::to_string(number++) + ".ini";
    std::ofstream(path(name), std::ios::binary) << c.file;
    const ProgramRun show = preview({"settings", "show", name});
    ASSERT_EQ(show.status, 0) << c.what << ": " << show.err;
    EXPECT_EQ(show.out, settingsShowText(c.saved)) << c.what;
  }
}

// The warnings about a profile, wrapped lines joined, from a program's standard error.
std::vector<std::string> profileWarnings(const std::string &err, const std::string &name) {
  std::vector<std::string> warnings;
  const std::string start = "velquorandine-preview: warning: " + name + ": ";
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("  ") && !warnings.empty()) {
      warnings.back() += line.substr(1);
    } else if (line.starts_with(start)) {
      warnings.push_back(line.substr(start.size()));
    } else {
      warnings.emplace_back(); // a line of another kind ends a warning
    }
  }
  std::erase(warnings, std::string());
  return warnings;
}

// `settings show` and `render --profile` warn about the lines of awkward profiles that loading
// does not take as written, with the same words, and every value a warning says the module uses
// is the value the module then holds.
TEST_F(SettingsCommands, AwkwardProfilesWarnAsTheModuleLoads) {
  writeWav(path("in.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  int number = 0;
  for (const vq::cases::AwkwardProfile &c : vq::cases::kAwkwardProfiles) {
    SCOPED_TRACE(c.what);
    const std::string name = "awkward-" + std::to_string(number++) + ".ini";
    std::ofstream(path(name), std::ios::binary) << c.file;
    const ProgramRun show = preview({"settings", "show", name});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, settingsShowText(c.saved));

    const std::vector<std::string> warnings = profileWarnings(show.err, name);
    std::vector<int> lines;
    for (const std::string &warning : warnings) {
      int line = 0;
      if (warning.starts_with("line ")) {
        line = std::stoi(warning.substr(5));
      }
      lines.push_back(line);
      // "KEY: ... the module uses VALUE" or "KEY has no '='; the module uses its default, VALUE"
      if (line == 0 || warning.rfind("uses ") == std::string::npos) {
        continue; // about the whole file, or no value
      }
      const std::string value = warning.substr(warning.find_last_of(' ') + 1);
      const std::string about = warning.substr(warning.find(": ") + 2);
      const std::string key = about.substr(0, about.find_first_of(": "));
      EXPECT_NE(show.out.find("\n" + key + "=" + value + "\n"), std::string::npos)
          << "the warning '" << warning << "' names a value the module does not hold:\n"
          << show.out;
    }
    std::vector<int> expected;
    for (const int line : c.warnedLines) {
      if (line >= 0) {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(lines, expected) << show.err;

    const ProgramRun render = preview({"render", "in.wav", "-o", "out.png", "--profile", name});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(profileWarnings(render.err, name), warnings) << render.err;
  }
}

// A warning about a profile's line quotes the line's key or value, which may hold anything: its
// control characters reach the terminal escaped, from `settings show` and `render --profile`.
TEST_F(SettingsCommands, ProfileLinesAreQuotedEscaped) {
  writeWav(path("in.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  struct Case {
    const char *what;
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {"a value that clears the screen", "[Velquorandine]\nMinHue=\x1b[2J\n",
       "line 2: MinHue: '\\x1b[2J' is not a number"},
      {"a key that retitles the window", "[Velquorandine]\nSat\x1b]0;owned\x07=1\n",
       "line 2: unknown key 'Sat\\x1b]0;owned\\x07'"},
      {"a C1 control in a value",
       "[Velquorandine]\nBrightness=\xc2\x9b"
       "2J\n",
       "line 2: Brightness: '\\xc2\\x9b2J' is not a number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path("odd.ini"), std::ios::binary) << c.file;
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"settings", "show", "odd.ini"},
          std::vector<std::string>{"render", "in.wav", "-o", "out.png", "--profile", "odd.ini"}}) {
      const ProgramRun run = preview(command);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << command.front() << ": " << run.err;
      EXPECT_EQ(run.err.find_first_of("\x1b\x07\x9b"), std::string::npos)
          << command.front() << ": " << run.err;
    }
  }
}

// A new profile says above each key what it means, and the range of each real-valued one; the
// module reads the file as the defaults exactly, `settings show` finds nothing to warn about,
// and a later save of the module keeps the comments.
TEST_F(SettingsCommands, InitExplainsEveryKeyInCommentsTheModuleSkips) {
  ASSERT_EQ(preview({"settings", "init", "mine.ini"}).status, 0);
  const std::string text = readFile(dir / "mine.ini");
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> comments;
  std::string previous;
  while (std::getline(lines, line)) {
    if (line.starts_with("; ")) {
      comments.push_back(line);
    } else if (line.find('=') != std::string::npos) {
      const std::string key = line.substr(0, line.find('='));
      EXPECT_TRUE(previous.starts_with("; " + key + ": ")) << "no comment above " << key;
    }
    previous = line;
  }
  EXPECT_EQ(comments.size(), static_cast<size_t>(vq::kSettingsCount)) << text;
  EXPECT_NE(text.find("; Brightness: brightness of the colours; 0 to 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("; MaxHue: hue at the bar tips, on the same scale; at most 6"),
            std::string::npos);

  const ProgramRun show = preview({"settings", "show", "mine.ini"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out, defaultSettingsText());
  EXPECT_EQ(show.err, "") << "the comments read as keys";

  // The module's own save, from the live window's keys or --force, writes the values in place.
  ASSERT_EQ(preview({"settings", "init", "mine.ini", "--force"}).status, 0);
  EXPECT_EQ(readFile(dir / "mine.ini"), text);
}

// What the module does with a value is said with the range it keeps, a MaxHue that pulls MinHue
// down is warned about, and a mistyped key gets the nearest one.
TEST_F(SettingsCommands, ValueMessagesNameTheRangeTheHueOrderAndTheNearestKey) {
  writeWav(path("in.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  struct Case {
    const char *set;
    int status;
    const char *said;
  };
  const Case cases[] = {
      {"Brightness=2", 2, "Brightness: 2 is out of range (0 to 1); the module uses 1.000000"},
      {"Saturation=-1", 2, "Saturation: -1 is out of range (0 to 1); the module uses 0.000000"},
      {"MaxHue=9", 2, "MaxHue: 9 is out of range (at most 6); the module uses 6.000000"},
      {"MinHue=-2", 2,
       "MinHue: -2 is out of range (0 to 6, at most MaxHue); the module uses "
       "0.000000"},
      {"MinHue=5.5", 0,
       "MinHue: 5.5 is above MaxHue, which it may not be; the module uses "
       "5.000000"},
      {"MaxHue=-1", 0,
       "warning: --set: MaxHue: -1 lies below MinHue (0.000000); the module "
       "lowers MinHue to -1.000000 as well"},
      {"ColoredHighs=1", 2, "unknown key 'ColoredHighs'; did you mean 'ColouredHighs'?"},
      {"saturaton=1", 2, "unknown key 'saturaton'; did you mean 'Saturation'?"},
  };
  for (const Case &c : cases) {
    const ProgramRun run =
        preview({"render", "in.wav", "-o", "out.png", "--size", "64x48", "--set", c.set});
    EXPECT_EQ(run.status, c.status) << c.set << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.set << ": " << run.err;
  }
  // The same words for a profile's lines.
  std::ofstream(path("hues.ini")) << "[Velquorandine]\nMaxHue=-1\nColoredHighs=1\n";
  const ProgramRun show = preview({"settings", "show", "hues.ini"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(profileWarnings(show.err, "hues.ini"),
            (std::vector<std::string>{"line 2: MaxHue: -1 lies below MinHue (0.000000); the "
                                      "module lowers MinHue to -1.000000 as well (MinHue is "
                                      "never above MaxHue)",
                                      "line 3: unknown key 'ColoredHighs'; did you mean "
                                      "'ColouredHighs'?"}));
}

TEST_F(SettingsCommands, InitKeepsAnExistingFileUnlessForced) {
  std::ofstream(path("mine.ini")) << "[Velquorandine]\nEnhance=1\n";
  const ProgramRun refused = preview({"settings", "init", "mine.ini"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir / "mine.ini"), "[Velquorandine]\nEnhance=1\n");

  const ProgramRun forced = preview({"settings", "init", "mine.ini", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(preview({"settings", "show", "mine.ini"}).out, defaultSettingsText());
}

// A profile that the module cannot write: init says so, and the file stays as it was.
TEST_F(SettingsCommands, InitSaysWhenTheProfileCouldNotBeWritten) {
  const std::string text = "[Velquorandine]\nEnhance=1\n";
  const std::string profile = vq::testing::unwritableProfile(dir, text);
  const ProgramRun init = preview({"settings", "init", profile, "--force"});
  EXPECT_EQ(init.status, 1) << init.err;
  EXPECT_NE(init.err.find("could not be written"), std::string::npos) << init.err;
  EXPECT_NE(init.err.find(profile), std::string::npos) << init.err;
  EXPECT_EQ(readFile(profile), text);
}

// A profile that exists but is not read (larger than any settings file, or another user's link
// in a shared folder) is warned about, naming why, wherever it is given; the size is known
// before anything is read, and the render goes on with the defaults.
TEST_F(SettingsCommands, ProfilesThatAreNotReadAreWarnedAbout) {
  writeWav(path("in.wav"), 8000, {fadedTone(8000, 0.5, 440.0, 0.5)});
  // 300 MB, none of it on the disk.
  { std::ofstream(path("big.ini")) << "[Velquorandine]\nMinHue=4\n"; }
  fs::resize_file(dir / "big.ini", 300'000'000);
  struct Case {
    const char *what;
    std::string profile;
    std::vector<std::string> options;
    const char *why;
  };
  std::vector<Case> cases = {
      {"--profile", "big.ini", {"--profile", "big.ini"}, "it is 300000000 bytes, more than the"},
      {"--settings-at",
       "big.ini",
       {"--settings-at", "0=big.ini"},
       "it is 300000000 bytes, more than the"},
  };
  if (geteuid() == 0) { // another user's link takes the super-user to make
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(path("mine.ini")) << "[Velquorandine]\nMinHue=4\n";
    ASSERT_EQ(symlink("../mine.ini", path("shared/planted.ini").c_str()), 0);
    ASSERT_EQ(lchown(path("shared/planted.ini").c_str(), 65534, 65534), 0);
    cases.push_back({"a planted link",
                     "shared/planted.ini",
                     {"--profile", "shared/planted.ini"},
                     "which is not followed"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"render", "in.wav", "--null", "-q", "--size", "64x48"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t warning =
        run.err.find("velquorandine-preview: warning: " + c.profile + ": not read: ");
    ASSERT_NE(warning, std::string::npos) << run.err;
    const std::string line = run.err.substr(warning, run.err.find('\n', warning) - warning);
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("; the module uses its defaults")) << line;
  }
}

// A save the module refuses (here at the file size limit, which refuses any text larger than
// it before a file is made) is reported with the reason, by `settings init` and by --set.
TEST_F(SettingsCommands, RefusedSavesSayWhy) {
  writeWav(path("in.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  const std::vector<std::vector<std::string>> commands = {
      {"settings", "init", "mine.ini"},
      {"render", "in.wav", "--null", "-q", "--size", "64x48", "--set", "Enhance=1"},
  };
  for (const std::vector<std::string> &arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    // The limit for the program alone; its messages go through a pipe, which the limit does
    // not bound, to the test's file.
    std::string command =
        "set -o pipefail; (ulimit -f 0; exec '" + std::string(VQ_PREVIEW_PATH) + "'";
    for (const std::string &argument : arguments) {
      command += " '" + argument + "'";
    }
    command += ") 2>&1 | cat >&2";
    const ProgramRun run = runIn(dir, "bash", {"-c", command});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the file size limit of 0 bytes (ulimit -f) was reached"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "mine.ini"));
  }
}

TEST_F(SettingsCommands, ShowOfAMissingProfileIsAnError) {
  const ProgramRun show = preview({"settings", "show", "none.ini"});
  EXPECT_EQ(show.status, 2);
  EXPECT_NE(show.err.find("none.ini"), std::string::npos) << show.err;
}

// ---- White box: options, pixels, ffmpeg's arguments -------------------------------------------

TEST(Suggestions, NearestNameWithinAFewEdits) {
  EXPECT_EQ(editDistance("rendr", "render"), 1U);
  EXPECT_EQ(editDistance("--szie", "--size"), 1U); // two neighbours swapped
  EXPECT_EQ(editDistance("", "demo"), 4U);
  EXPECT_EQ(editDistance("play", "play"), 0U);
  const std::vector<std::string> commands = {"render", "demo", "play", "settings"};
  struct Case {
    const char *typed;
    std::optional<std::string> near;
  };
  const Case cases[] = {
      {"rendr", "render"},     {"redner", "render"},     {"plya", "play"}, {"dmo", "demo"},
      {"setings", "settings"}, {"render", std::nullopt}, // a known name needs no suggestion
      {"xyzzy", std::nullopt}, {"pl", std::nullopt},     // too far to be a slip
  };
  for (const Case &c : cases) {
    EXPECT_EQ(nearestName(c.typed, commands), c.near) << c.typed;
  }
}

TEST_F(HostTest, MistypedCommandsAndOptionsGetTheNearestName) {
  struct Case {
    std::vector<std::string> arguments;
    const char *said;
  };
  const Case cases[] = {
      {{"rendr", "song.ogg", "-o", "x.mp4"}, "'rendr' is not a command; did you mean 'render'?"},
      {{"render", "x.wav", "--sze", "640x360", "-o", "x.png"},
       "'--sze' is not an option of render; did you mean '--size'?"},
      {{"render", "--fsp", "30", "x.wav", "-o", "x.png"}, "did you mean '--fps'?"},
      {{"settings", "shwo", "x.ini"}, "'shwo' is not a command of settings; did you mean 'show'?"},
      {{"xyzzy"}, "the commands are render, demo, "},
  };
  for (const Case &c : cases) {
    const ProgramRun run = preview(c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

// A command line with mistakes in its words gets one line per mistake, in the order typed, each
// with its likeliest fix, and nothing else: no CLI11 text ("The following arguments were not
// expected", "Run with --help", "A subcommand is required") before or after them.
TEST_F(HostTest, MistakesAreToldInTheOrderTypedWithTheLikeliestFix) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> said;
  };
  const std::string p = "velquorandine-preview: error: ";
  const Case cases[] = {
      {{"render", "song.ogg", "x.mp4"},
       {p + "'x.mp4' was not expected: render takes one AUDIO only; to write x.mp4, type -o "
            "x.mp4"}},
      {{"render", "song.ogg", "--sze", "3", "--fsp", "4", "-o", "x.mp4"},
       {p + "'--sze' is not an option of render; did you mean '--size'?",
        p + "'--fsp' is not an option of render; did you mean '--fps'?"}},
      {{"rendr"}, {p + "'rendr' is not a command; did you mean 'render'?"}},
      {{"render", "song.ogg", "-o", "x.mp4", "--bogus"},
       {p + "'--bogus' is not an option of render (render --help lists them)"}},
      {{"render", "song.ogg", "-o", "x.mp4", "y.mp4"},
       {p + "'y.mp4' was not expected: render takes one AUDIO only"}},
      {{"settings", "show", "a.ini", "b.ini"},
       {p + "'b.ini' was not expected: show takes one PROFILE only"}},
      {{"render", "--sze=3", "song.ogg", "frames/"},
       {p + "'--sze' is not an option of render; did you mean '--size'?",
        p + "'frames/' was not expected: render takes one AUDIO only; to write frames/, type -o "
            "frames/"}},
  };
  for (const Case &c : cases) {
    const ProgramRun run = preview(c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    std::string expected;
    for (const std::string &line : c.said) {
      expected += line + "\n";
    }
    EXPECT_EQ(run.err, expected);
  }
}

TEST(Options, SizesAndBackgrounds) {
  EXPECT_EQ(parseFrameSize("1280x720").width, 1280);
  EXPECT_EQ(parseFrameSize("1280x720").height, 720);
  for (const char *bad : {"", "x", "1280", "1280x", "x720", "12a0x720", "1280x720x3", "1280X720",
                          " 1280x720", "+5x10"}) {
    EXPECT_THROW(parseFrameSize(bad), UsageError) << "'" << bad << "'";
  }

  struct Case {
    const char *text;
    uint32_t word; // the packed word the buffer is filled with
  };
  const Case cases[] = {
      {"000000", 0xFF000000u}, {"ff0000", 0xFF0000FFu}, {"#00FF00", 0xFF00FF00u},
      {"0000ff", 0xFFFF0000u}, {"102030", 0xFF302010u}, {"transparent", 0x00000000u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(backgroundWord(parseBackground(c.text)), c.word) << c.text;
  }
  for (const char *bad : {"", "fff", "12345g", "1234567", "Transparent", "#"}) {
    EXPECT_THROW(parseBackground(bad), UsageError) << "'" << bad << "'";
  }
}

// ---- End to end: the options that render, demo and play share --------------------------------

// One option value, given to each command that takes it.
struct SharedOptionCase {
  std::vector<std::string> arguments;
  bool good;
  std::string mention; // for a bad value: what the message must say
};

void PrintTo(const SharedOptionCase &c, std::ostream *out) {
  for (const std::string &argument : c.arguments) {
    *out << argument << " ";
  }
}

class SharedOptions : public HostTest, public ::testing::WithParamInterface<SharedOptionCase> {};

const SharedOptionCase kSharedOptionCases[] = {
    {{"--fps", "29.97"}, true, ""},
    {{"--fps", "30000/1001"}, true, ""},
    {{"--fps", "12.5"}, true, ""},
    {{"--fps", "240"}, true, ""},
    {{"--fps", "0"}, false, "--fps: '0' is not a positive rate"},
    {{"--fps", "241"}, false, "--fps: '241' is more than 240 frames per second"},
    {{"--fps", "29,97"}, false, "--fps: '29,97'"},
    {{"--size", "64x48"}, true, ""},
    {{"--size", "1x1"}, true, ""},
    {{"--size", "0x48"}, false, "--size: width and height must be 1 to 8192, got 0x48"},
    {{"--size", "8193x48"}, false, "--size: width and height must be 1 to 8192, got 8193x48"},
    {{"--size", "64 x 48"}, false, "--size: '64 x 48' is not WIDTHxHEIGHT"},
    {{"--offset", "-10000"}, true, ""},
    {{"--offset", "250.5"}, true, ""},
    {{"--offset", "10001"}, false, "--offset: must be -10000 to 10000 ms, got 10001"},
    {{"--offset", "-600000"}, false, "--offset: must be -10000 to 10000 ms, got -600000"},
    {{"--offset", "soon"}, false, "--offset: 'soon' is not a number"},
    {{"--offset", "inf"}, false, "--offset: 'inf' is not a number"},
    {{"--bands", "linear"}, true, ""},
    {{"--bands", "loud"}, false, "--bands: 'loud' is neither log nor linear"},
    {{"--db-floor", "-90", "--db-ceiling", "-30"}, true, ""},
    {{"--db-ceiling", "-15"}, true, ""},
    {{"--db-floor", "-201"}, false, "--db-floor: must be -200 to 40 dB, got -201"},
    {{"--db-ceiling", "41"}, false, "--db-ceiling: must be -200 to 40 dB, got 41"},
    {{"--db-floor", "-10", "--db-ceiling", "-20"},
     false,
     "--db-floor/--db-ceiling: the floor -10 dB is not below the ceiling -20 dB"},
    {{"--module", "nomodule.so"}, false, "--module: the module 'nomodule.so' does not exist"},
    {{"--module", "folder"}, false, "--module: the module 'folder' is a folder, not a file"},
};

// A value the options take passes every command's checks: render and demo run to the end, play
// gets as far as its window (there is no display for it here). A value they refuse gets the same
// status and the very same message from every command, before any input is read.
TEST_P(SharedOptions, RenderDemoAndPlayTakeTheSameValuesWithTheSameMessages) {
  const SharedOptionCase &c = GetParam();
  writeWav(path("ok.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  fs::create_directory(dir / "folder");
  const ScopedVariable noDisplay("SDL_VIDEODRIVER", "nosuchdriver");
  const ScopedVariable silent("SDL_AUDIODRIVER", "dummy");
  const std::vector<std::vector<std::string>> commands = {
      {"render", "ok.wav", "--null", "-q"}, {"demo", "--null", "-q"}, {"play", "ok.wav"}};
  const bool sizeGiven =
      std::find(c.arguments.begin(), c.arguments.end(), "--size") != c.arguments.end();
  std::vector<ProgramRun> runs;
  for (const std::vector<std::string> &command : commands) {
    std::vector<std::string> arguments = command;
    if (!sizeGiven) {
      arguments.insert(arguments.end(), {"--size", "64x48"});
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    runs.push_back(preview(arguments));
  }
  const ProgramRun &render = runs[0];
  const ProgramRun &demo = runs[1];
  const ProgramRun &play = runs[2];
  if (c.good) {
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(play.status, 1) << play.err;
    EXPECT_NE(play.err.find("cannot open a window"), std::string::npos) << play.err;
    return;
  }
  EXPECT_EQ(render.status, 2) << render.err;
  EXPECT_NE(render.err.find(c.mention), std::string::npos) << render.err;
  EXPECT_EQ(demo.status, render.status);
  EXPECT_EQ(demo.err, render.err);
  EXPECT_EQ(play.status, render.status);
  EXPECT_EQ(play.err, render.err);
}

INSTANTIATE_TEST_SUITE_P(Values, SharedOptions, ::testing::ValuesIn(kSharedOptionCases));

// The command line takes the values the kit's tables give (playerkit/value_ranges.h), which the
// GStreamer element's properties read as well: each end of each range is taken, the next value
// beyond it refused, in the kit's words.
TEST_F(SharedOptions, TakeExactlyTheKitsRanges) {
  writeWav(path("ok.wav"), 8000, {fadedTone(8000, 0.2, 440.0, 0.5)});
  const auto text = [](double value) {
    char number[40] = {};
    return std::string(number, std::to_chars(number, number + sizeof number, value).ptr);
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string refusal; // empty: taken
  };
  const ValueRange levels = kLevelRange;
  const std::string lowLevel = text(std::nextafter(levels.lowest, -INFINITY));
  const std::string highLevel = text(std::nextafter(levels.highest, INFINITY));
  const std::string levelWords = " must be " + rangeText(levels) + " dB, got ";
  const std::string most = std::to_string(kMaxDimension);
  const std::string beyond = std::to_string(kMaxDimension + 1);
  std::vector<Case> cases = {
      {{"--db-floor", text(levels.lowest), "--db-ceiling", text(levels.highest)}, ""},
      {{"--db-floor", lowLevel}, "--db-floor:" + levelWords + lowLevel},
      {{"--db-ceiling", highLevel}, "--db-ceiling:" + levelWords + highLevel},
      {{"--size", most + "x2"}, ""},
      {{"--size", "1x" + most}, ""},
      {{"--size", beyond + "x2"},
       "--size: width and height must be " + rangeText(kDimensionRange) + ", got " + beyond + "x2"},
      {{"--size", "2x0"},
       "--size: width and height must be " + rangeText(kDimensionRange) + ", got 2x0"},
  };
  for (int row = 0; row < vq::kSettingsCount; ++row) {
    if (vq::kSettingsTable[row].kind != vq::SettingKind::Real) {
      continue;
    }
    const std::string key = vq::kSettingsTable[row].key;
    const ValueRange range = settingBounds(row);
    for (const double end : {range.lowest, range.highest}) {
      // Above its highest, MinHue is above MaxHue too, which the module holds it to: a warning
      // (see ValueMessagesNameTheRangeTheHueOrderAndTheNearestKey), not a refusal.
      if (!std::isfinite(end) || (key == "MinHue" && end == range.highest)) {
        continue;
      }
      // The module reads a profile's numbers with a grammar of its own: plain decimals.
      const std::string outside = text(end == range.lowest ? end - 0.001 : end + 0.001);
      cases.push_back({{"--set", key + "=" + text(end)}, ""});
      cases.push_back({{"--set", key + "=" + outside},
                       "--set: " + key + ": " + outside + " is out of range (" + rangeText(range)});
    }
  }
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"render", "ok.wav", "--null", "-q"};
    if (c.arguments[0] != "--size") {
      arguments.insert(arguments.end(), {"--size", "64x48"});
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = preview(arguments);
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    if (c.refusal.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    }
  }
}

// The help of each command gives the same limits for the options they share.
TEST_F(SharedOptions, HaveTheSameHelpInEveryCommand) {
  // Wide enough that every option's help stays on its own line.
  setenv("COLUMNS", "1000", 1);
  std::vector<std::string> helps;
  for (const char *command : {"render", "demo", "play"}) {
    const ProgramRun run = preview({command, "--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    helps.push_back(run.out);
  }
  // The line of each option, from its name to the end of its help.
  const auto lineOf = [](const std::string &help, const std::string &option) {
    const size_t at = help.find("  " + option + " ");
    return at == std::string::npos ? std::string() : help.substr(at, help.find('\n', at) - at);
  };
  for (const char *option : {"--offset", "--bands", "--db-floor", "--db-ceiling", "--module"}) {
    SCOPED_TRACE(option);
    const std::string line = lineOf(helps[0], option);
    EXPECT_FALSE(line.empty()) << helps[0];
    EXPECT_EQ(lineOf(helps[1], option), line);
    EXPECT_EQ(lineOf(helps[2], option), line);
  }
  EXPECT_NE(lineOf(helps[0], "--offset").find("-10000 to 10000 ms"), std::string::npos);
  EXPECT_NE(lineOf(helps[2], "--fps").find("30000/1001"), std::string::npos);
}

// ---- White box: which frames a render draws --------------------------------------------------

TEST(FramePlan, ShownFramesGetEnoughHistoryForTheirPeaks) {
  struct Case {
    std::vector<int64_t> shown;
    bool keepPixels;
    int64_t first; // the first frame rendered
    size_t count;  // how many are rendered
  };
  const Case cases[] = {
      {{100}, false, 0, 101}, // near the start: from the beginning
      {{1000}, false, 1000 - kPeakHistoryFrames, kPeakHistoryFrames + 1},
      {{1000}, true, 0, 1001}, // kept pixels need the whole history
      {{300, 400}, false, 300 - kPeakHistoryFrames, kPeakHistoryFrames + 101},
      {{300, 900}, false, 300 - kPeakHistoryFrames, 2 * (kPeakHistoryFrames + 1)},
  };
  for (const Case &c : cases) {
    const std::vector<int64_t> frames = renderedFrames(c.shown, 2000, c.keepPixels);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), c.first);
    EXPECT_EQ(frames.size(), c.count);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(std::adjacent_find(frames.begin(), frames.end()), frames.end()) << "a repeat";
    for (const int64_t shown : c.shown) {
      EXPECT_TRUE(std::binary_search(frames.begin(), frames.end(), shown));
      // every shown frame is preceded by its full history, or by everything before it
      const int64_t from = c.keepPixels ? 0 : std::max<int64_t>(0, shown - kPeakHistoryFrames);
      for (int64_t k = from; k < shown; ++k) {
        ASSERT_TRUE(std::binary_search(frames.begin(), frames.end(), k)) << k;
      }
    }
  }
  EXPECT_EQ(renderedFrames({}, 5, false), (std::vector<int64_t>{0, 1, 2, 3, 4}));
}

} // namespace
