// The preview host's output side: frame rates, numbers and the progress line (white box), and
// end to end through the built program: outputs that would destroy an input, files replaced only
// when complete, SIGINT and SIGTERM mid-render (and SIGINT inherited ignored), the file size
// limit, earlier frames in a folder, raw and null output, the progress line in pseudo-terminals
// of 50 and 80 columns; the contact sheet's frames, tile sizes and times (white box).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/help_format.h"
#include "host/common/progress.h"
#include "host/common/terminal_text.h"
#include "host/output/contact_sheet.h"
#include "host/output/frames_output.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "playerkit/host_error.h"
#include "playerkit/number_text.h"
#include "tests/support/files.h"
#include "tests/support/host.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace vq::host;
using Clock = std::chrono::steady_clock;

// ---- White box: --fps ----------------------------------------------------------------------

TEST(FrameRateText, ReadsWholeRatioAndDecimalRatesExactly) {
  struct Case {
    const char *text;
    int32_t numerator;
    int32_t denominator;
  };
  const Case cases[] = {
      {"30", 30, 1},           {"1", 1, 1},
      {"240", 240, 1},         {"30000/1001", 30000, 1001},
      {"60/2", 30, 1},         {"24000/1001", 24000, 1001},
      {"29.97", 30000, 1001},  {"23.976", 24000, 1001},
      {"59.94", 60000, 1001},  {"119.88", 120000, 1001},
      {"29.970", 30000, 1001},                    // 29.97003 to three decimals
      {"12.5", 25, 2},         {"29.9", 299, 10}, // one decimal: always exact
      {"30.0", 30, 1},         {"30.00", 30, 1},
      {"0.5", 1, 2},           {".5", 1, 2},
      {"29.96", 749, 25}, // near 29.97, but not its rounding: exact
  };
  for (const Case &c : cases) {
    const FrameRate rate = parseFrameRate(c.text);
    EXPECT_EQ(rate, FrameRate(c.numerator, c.denominator))
        << c.text << " gave " << rate.numerator << "/" << rate.denominator;
    EXPECT_EQ(parseFrameRate(frameRateText(rate)), rate) << c.text;
  }
}

TEST(FrameRateText, RefusesWhatIsNoRateOrOutOfRange) {
  for (const char *text : {"",    "0",         "-5",  "+5",  "abc",       "30fps",      "30/0",
                           "0/1", "/1001",     "30/", "241", "480/1",     "1/11",       "0.05",
                           "29.", "1.2345678", "3e1", "30 ", "1/2000000", "99999999999"}) {
    try {
      parseFrameRate(text);
      ADD_FAILURE() << "'" << text << "' was taken";
    } catch (const UsageError &error) {
      EXPECT_NE(std::string(error.what()).find("--fps"), std::string::npos) << error.what();
    }
  }
}

TEST(FrameRateText, BroadcastRateKeepsTheFrameRuleExact) {
  const FrameRate ntsc(30000, 1001);
  // 1001 s of audio at 30000/1001 fps is exactly 30000 frames; one sample more starts another.
  EXPECT_EQ(framesOf(48000LL * 1001, 48000, ntsc), 30000);
  EXPECT_EQ(framesOf(48000LL * 1001 + 1, 48000, ntsc), 30001);
  // frame k starts at k * 1001 / 30000 s (in 44.1 kHz analysis samples): frame 30000 at 1001 s,
  // frame 1 at 1471.47 samples
  EXPECT_EQ(frameStart(30000, ntsc), 44100LL * 1001);
  EXPECT_EQ(frameStart(1, ntsc), 1471);
  EXPECT_EQ(frameStart(2, ntsc), 2943); // 2942.94
  // a long render does not drift: frame 10^7 at 10^7 * 1001 / 30000 s exactly
  EXPECT_EQ(frameStart(30000000, ntsc), 44100LL * 1001 * 1000);
}

// ---- White box: numbers and the progress line -------------------------------------------------

TEST(NumbersForPeople, NoTrailingZerosAndTheRightNoun) {
  struct Case {
    std::string got;
    const char *want;
  };
  const Case cases[] = {
      {numberText(99.0), "99"},
      {numberText(0.25), "0.25"},
      {numberText(2.0 / 3.0), "0.667"},
      {numberText(-0.0001), "0"},
      {numberText(600000.0), "600000"},
      {secondsText(99.0), "99 s"},
      {secondsText(12.345), "12.3 s"},
      {secondsText(1.0 / 30), "0.0333 s"},
      {secondsText(3600.4), "3600 s"},
      {secondsText(0.0), "0 s"},
      {secondsText(9.996), "10 s"},
      {significantText(42.25), "42.2"},
      {countText(1, "frame"), "1 frame"},
      {countText(0, "frame"), "0 frames"},
      {countText(1800, "frame"), "1,800 frames"},
      {countText(1234567, "tile"), "1,234,567 tiles"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(MessageLines, WrapAtSpacesWithinTheWidthAndIndentTheRest) {
  struct Case {
    const char *text;
    int32_t columns;
    const char *wrapped;
  };
  const Case cases[] = {
      {"short enough", 80, "short enough"},
      // 11 columns leave 10 characters a line (the last column stays free).
      {"one two three four", 11, "one two\n  three\n  four"},
      {"abcdefghij", 11, "abcdefghij"},
      {"abcdefghijklmno x", 11, "abcdefghijklmno\n  x"}, // a long word stands alone
      {"a  b", 80, "a b"},
      {"first line\nsecond one here", 11, "first line\nsecond one\n  here"},
      {"  kept lead", 80, "  kept lead"},
      {"", 80, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wrapText(c.text, c.columns), c.wrapped) << c.text;
  }
  EXPECT_EQ(groupedText(0), "0");
  EXPECT_EQ(groupedText(1358), "1,358");
  EXPECT_EQ(groupedText(-12000), "-12,000");
  EXPECT_EQ(groupedText(100), "100");
}

TEST(ProgressLine, FitsEveryWidthAndKeepsTheMostUsefulParts) {
  for (int32_t columns = 1; columns <= 200; ++columns) {
    for (const int64_t done : {int64_t{0}, int64_t{1}, int64_t{999}, int64_t{123456}}) {
      const std::string line = Progress::line(done, 123456, 3725.0, columns);
      EXPECT_LE(static_cast<int32_t>(line.size()), std::max(columns - 1, 0))
          << columns << " columns: '" << line << "'";
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
  }
  // At 80 columns everything; at 50 the bar, the share, the frames and the ETA; at 30 no bar.
  const std::string wide = Progress::line(500, 1000, 10.0, 80);
  EXPECT_NE(wide.find("elapsed 0:10"), std::string::npos) << wide;
  EXPECT_NE(wide.find("500/1,000 frames"), std::string::npos) << wide;
  EXPECT_NE(wide.find("ETA 0:10"), std::string::npos) << wide;
  const std::string narrow = Progress::line(500, 1000, 10.0, 50);
  EXPECT_NE(narrow.find("ETA 0:10"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find(" 50%"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.front(), '[') << narrow;
  const std::string tiny = Progress::line(500, 1000, 10.0, 20);
  EXPECT_EQ(tiny, " 50%  ETA 0:10") << tiny;
}

TEST(ProgressLine, ClosingLineCountsShownAndRenderedFramesApart) {
  // A single picture: one frame shown, its 256 frames of history only rendered; a picture has
  // no length to play, so no speed either.
  EXPECT_EQ(Progress::summary(1, 257, "out.png", FrameRate(30), 0.5, true),
            "out.png: 1 frame shown, 257 frames rendered, in 0.5 s");
  EXPECT_EQ(Progress::summary(12, 1546, "sheet.png", FrameRate(30), 0.34, true),
            "sheet.png: 12 frames shown, 1,546 frames rendered, in 0.34 s");
  EXPECT_EQ(Progress::summary(1, 257, "out.mp4", FrameRate(30), 0.5),
            "out.mp4: 1 frame shown (0.0333 s), 257 frames rendered, in 0.5 s, 0.0667x real time");
  EXPECT_EQ(Progress::summary(1800, 1800, "out.mp4", FrameRate(30), 12.0),
            "out.mp4: 1,800 frames shown (60 s), in 12 s, 5x real time");
  EXPECT_EQ(Progress::summary(30000, 30000, "f/", FrameRate(30000, 1001), 100.1),
            "f/: 30,000 frames shown (1001 s), in 100 s, 10x real time");
}

TEST(FrameFolderNames, OnlyOurOwnNamesCount) {
  for (const std::string &name :
       {frameFileName(0), frameFileName(999999), frameFileName(1234567)}) {
    EXPECT_TRUE(isFrameFileName(name)) << name;
  }
  for (const char *name :
       {"frame_1.png", "frame_00000a.png", "frame_000001.PNG", "frame_000001.png~",
        ".frame_000001.abcdef.png", "myframe_000001.png", "frame_.png", "frame_000001"}) {
    EXPECT_FALSE(isFrameFileName(name)) << name;
  }
}

// ---- End to end ------------------------------------------------------------------------------

// Writes `seconds` of a 16-bit stereo WAV: a sine of 440 Hz left and 3 kHz right.
void writeWav(const fs::path &path, int32_t rate, double seconds) {
  using vq::host::testing::Channel;
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<Channel> channels(2, Channel(frames));
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    channels[0][i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * t));
    channels[1][i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 3000.0 * t));
  }
  vq::host::testing::writeWav(path.string(), rate, channels, vq::host::testing::WavSamples::Pcm16);
}

using vq::testing::readFile;

// A started program; `finish` waits for it.
struct Started {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
};

struct Finished {
  int status = -1; // exit status, or 128 + the signal that killed it
  std::string out;
  std::string err;
};

Started start(const fs::path &cwd, const std::vector<std::string> &arguments) {
  Started started{-1, cwd / ".run-stdout", cwd / ".run-stderr"};
  std::string error;
  started.pid =
      vq::host::testing::spawnIn(cwd, VQ_PREVIEW_PATH, arguments, started.out, started.err, error);
  EXPECT_GE(started.pid, 0) << error;
  return started;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Finished finish(const Started &started) {
  Finished finished;
  finished.status = waitFor(started.pid);
  finished.out = readFile(started.out);
  finished.err = vq::host::testing::unwrapped(readFile(started.err));
  fs::remove(started.out);
  fs::remove(started.err);
  return finished;
}

Finished run(const fs::path &cwd, const std::vector<std::string> &arguments) {
  return finish(start(cwd, arguments));
}

// Names in `folder` that begin with '.' but are not the runner's own files: temporary outputs.
std::vector<std::string> hiddenFiles(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") && !name.starts_with(".run-")) {
      names.push_back(name);
    }
  }
  return names;
}

// What a program can inherit from whoever starts it, as a shell would hand it over.
struct Inherited {
  rlim_t fileSizeLimit = RLIM_INFINITY; // RLIMIT_FSIZE, the shell's ulimit -f (in bytes here)
  std::vector<int> ignored;             // signals it starts with ignored
};

// Starts the program in `cwd` as start() does, but with what `inherited` says, and SIGXFSZ at
// its default action (which ends the process) whatever this test process has made of it.
Started startInheriting(const fs::path &cwd, const std::vector<std::string> &arguments,
                        const Inherited &inherited) {
  Started started{-1, cwd / ".run-stdout", cwd / ".run-stderr"};
  std::vector<std::string> all = {VQ_PREVIEW_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &argument : all) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  started.pid = fork();
  EXPECT_GE(started.pid, 0) << std::strerror(errno);
  if (started.pid == 0) {
    // only async-signal-safe calls between fork and exec
    signal(SIGXFSZ, SIG_DFL);
    for (const int ignored : inherited.ignored) {
      signal(ignored, SIG_IGN);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const struct rlimit limit { inherited.fileSizeLimit, inherited.fileSizeLimit };
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(cwd.c_str()) != 0 ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
    execv(VQ_PREVIEW_PATH, argv.data());
    _exit(127);
  }
  return started;
}

// The frames written into `folder` so far.
size_t framesIn(const fs::path &folder) {
  size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    count += name.starts_with("frame_") && name.ends_with(".png");
  }
  return count;
}

class HostOutput : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.ok());
    dir = scratch.path();
    writeWav(dir / "in.wav", 8000, 1.0);
  }
  Finished preview(const std::vector<std::string> &arguments) const { return run(dir, arguments); }

  vq::testing::TempFolder scratch; // removed with everything in it
  fs::path dir;
};

TEST_F(HostOutput, RefusesAnyOutputThatIsTheInput) {
  const std::string original = readFile(dir / "in.wav");
  fs::create_symlink("in.wav", dir / "link.mp4");
  fs::create_hard_link(dir / "in.wav", dir / "hard.png");
  fs::create_directory(dir / "frames");
  fs::create_hard_link(dir / "in.wav", dir / "frames" / "frame_000003.png");
  fs::copy_file(dir / "in.wav", dir / "module.png");
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {{"render", "in.wav", "-o", "link.mp4"}},   // a symbolic link to it
      {{"render", "./in.wav", "-o", "hard.png"}}, // a hard link, another spelling
      {{"render", "hard.png", "-o", "hard.png"}}, // the very same name
      {{"render", "in.wav", "-o", "module.png", "--module", "module.png"}}, // the module is read
      {{"render", "in.wav", "-o", "frames/", "--force"}},                   // a frame of the folder
      {{"render", "frames/frame_000003.png", "-o", "frames", "--force"}},
      {{"render", "in.wav", "-o", "hard.png", "--sheet", "4"}},
  };
  for (const Case &c : cases) {
    const Finished finished = preview(c.arguments);
    EXPECT_EQ(finished.status, 2) << c.arguments[3] << ": " << finished.err;
    EXPECT_NE(finished.err.find("is the input"), std::string::npos) << finished.err;
    EXPECT_EQ(readFile(dir / "in.wav"), original) << c.arguments[3];
  }
  // The profile is an input too.
  std::ofstream(dir / "p.png") << "[Velquorandine]\nEnhance=1\n";
  const Finished profile = preview({"render", "in.wav", "-o", "p.png", "--profile", "p.png"});
  EXPECT_EQ(profile.status, 2) << profile.err;
  EXPECT_EQ(readFile(dir / "p.png"), "[Velquorandine]\nEnhance=1\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.mp4"));
  EXPECT_TRUE(hiddenFiles(dir).empty());
}

TEST_F(HostOutput, StandardOutputThatIsTheInputIsRefused) {
  const std::string original = readFile(dir / "in.wav");
  const int fd = open((dir / "in.wav").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The shell's `render in.wav -o - >> in.wav`
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {VQ_PREVIEW_PATH, "render", "in.wav", "-o", "-"};
  std::vector<char *> argv;
  for (std::string &argument : all) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, VQ_PREVIEW_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  EXPECT_EQ(waitFor(pid), 2);
  EXPECT_EQ(readFile(dir / "in.wav"), original);
}

TEST_F(HostOutput, AFileIsReplacedOnlyWhenComplete) {
  for (const char *name : {"out.png", "out.mp4"}) {
    std::ofstream(dir / name) << "earlier";
    // A render that fails keeps the earlier file; one that works replaces it.
    const Finished failed =
        preview({"render", "in.wav", "-o", name, "--size", "64x48", "--module", "in.wav"});
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(readFile(dir / name), "earlier") << name;
    const Finished worked = preview({"render", "in.wav", "-o", name, "--size", "64x48", "-q"});
    EXPECT_EQ(worked.status, 0) << worked.err;
    EXPECT_GT(fs::file_size(dir / name), 100U) << name;
    EXPECT_TRUE(hiddenFiles(dir).empty());
    // with the usual mode, not the temporary file's 0600
    struct stat info {};
    ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(
        info.st_mode & 0777, 0666 &
                                 ~[] {
                                   const mode_t mask = umask(0);
                                   umask(mask);
                                   return mask;
                                 }())
        << name;
  }
}

TEST_F(HostOutput, StopSignalMidRenderKeepsTheEarlierFileAndRemovesThePartOne) {
  writeWav(dir / "long.wav", 8000, 600.0);
  struct Case {
    const char *output;
    int signal;
  };
  for (const Case c :
       {Case{"out.mp4", SIGINT}, Case{"out.mp4", SIGTERM}, Case{"frames/", SIGINT}}) {
    std::error_code ignored;
    fs::remove_all(dir / "frames", ignored);
    std::ofstream(dir / "out.mp4") << "earlier";
    const Started started = start(dir, {"render", "long.wav", "-o", c.output, "--size", "320x240"});
    // Wait until the render is under way: a temporary file, or frames, exist.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const auto underWay = [&] {
      if (fs::is_directory(dir / "frames")) {
        return !fs::is_empty(dir / "frames");
      }
      // ffmpeg has written the start of the video into the temporary file
      for (const std::string &name : hiddenFiles(dir)) {
        std::error_code error;
        if (fs::file_size(dir / name, error) > 0) {
          return true;
        }
      }
      return false;
    };
    while (!underWay() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(started.pid, c.signal), 0);
    const Finished finished = finish(started);
    EXPECT_EQ(finished.status, 128 + c.signal) << c.output << ": " << finished.err;
    EXPECT_NE(finished.err.find("stopped by SIG"), std::string::npos) << finished.err;
    if (std::string(c.output) == "out.mp4") {
      EXPECT_NE(finished.err.find("removed the unfinished out.mp4 (the earlier file of that name "
                                  "is as it was)"),
                std::string::npos)
          << finished.err;
    }
    EXPECT_EQ(readFile(dir / "out.mp4"), "earlier") << c.output;
    EXPECT_TRUE(hiddenFiles(dir).empty()) << c.output;
    // The frame folder was made by the stopped render: it goes with its frames.
    EXPECT_FALSE(fs::exists(dir / "frames")) << "the stopped render's folder is left";
  }
}

// Every output that meets the file size limit (ulimit -f) ends with an error that names it,
// where the limit's signal would have killed the program mid-file: the earlier file stays, no
// temporary file is left and no frame is kept.
TEST_F(HostOutput, FileSizeLimitEndsEveryOutputWithAClearError) {
  constexpr rlim_t kLimit = 64 * 1024; // far below one uncompressed 640x480 picture
  struct Case {
    const char *what;
    std::vector<std::string> output;
    const char *earlier; // a file that must stay as it was, or nullptr
  };
  const Case cases[] = {
      {"a picture", {"-o", "out.png"}, "out.png"},
      {"a contact sheet", {"-o", "sheet.png", "--sheet", "4"}, "sheet.png"},
      {"a frame folder", {"-o", "frames/"}, nullptr},
      {"raw frames into a file", {"-o", "-"}, nullptr},
      {"a video", {"-o", "out.mov"}, "out.mov"},
  };
  for (const Case &c : cases) {
    if (c.earlier != nullptr) {
      std::ofstream(dir / c.earlier) << "earlier";
    }
    std::vector<std::string> arguments = {
        "render", "in.wav", "--size", "640x480", "--png-compression", "0", "-q"};
    arguments.insert(arguments.end(), c.output.begin(), c.output.end());
    const Finished finished = finish(startInheriting(dir, arguments, {kLimit, {}}));
    EXPECT_EQ(finished.status, 1) << c.what << ": " << finished.err;
    EXPECT_NE(finished.err.find("the file size limit of 65536 bytes (ulimit -f) was reached"),
              std::string::npos)
        << c.what << ": " << finished.err;
    if (c.earlier != nullptr) {
      EXPECT_EQ(readFile(dir / c.earlier), "earlier") << c.what;
    }
    EXPECT_EQ(hiddenFiles(dir), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(framesIn(dir / "frames"), 0U) << c.what;
  }
}

// A render started with SIGINT ignored, as a shell starts the background jobs of a script, goes
// on through a SIGINT; SIGTERM, which it did not inherit ignored, still stops it cleanly.
TEST_F(HostOutput, InheritedIgnoredSigintStaysIgnored) {
  writeWav(dir / "long.wav", 8000, 600.0);
  const Started started = startInheriting(
      dir, {"render", "long.wav", "-o", "frames/", "--size", "160x120"}, {RLIM_INFINITY, {SIGINT}});
  ASSERT_GT(started.pid, 0);
  // Waits until `more` frames beyond `count` are written; false when the render ended first.
  const auto framesGrowBy = [&](size_t count, size_t more) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      if (framesIn(dir / "frames") >= count + more) {
        return true;
      }
      int status = 0;
      if (waitpid(started.pid, &status, WNOHANG) == started.pid) {
        ADD_FAILURE() << "the render ended with status "
                      << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << ": "
                      << readFile(started.err);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no new frames for a minute";
    return false;
  };
  ASSERT_TRUE(framesGrowBy(0, 1)) << "the render never got under way";
  ASSERT_EQ(kill(started.pid, SIGINT), 0);
  ASSERT_TRUE(framesGrowBy(framesIn(dir / "frames"), 20)) << "SIGINT stopped it";
  ASSERT_EQ(kill(started.pid, SIGTERM), 0);
  const Finished finished = finish(started);
  EXPECT_EQ(finished.status, 128 + SIGTERM) << finished.err;
  EXPECT_NE(finished.err.find("stopped by SIGTERM"), std::string::npos) << finished.err;
}

TEST_F(HostOutput, EarlierFramesAreRefusedUnlessForcedAndOnlyOursGo) {
  fs::create_directory(dir / "frames");
  for (const char *name : {"frame_000000.png", "frame_000099.png"}) {
    std::ofstream(dir / "frames" / name) << "old";
  }
  for (const char *name : {"notes.txt", "frame_1.png", "frame_000001.png.txt"}) {
    std::ofstream(dir / "frames" / name) << "keep";
  }
  const std::vector<std::string> render = {"render", "in.wav", "-o", "frames", "--size",
                                           "32x24",  "--fps",  "5",  "-q"};
  const Finished refused = preview(render);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds 2 frames of an earlier render"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir / "frames" / "frame_000099.png"), "old");

  std::vector<std::string> forced = render;
  forced.push_back("--force");
  const Finished finished = preview(forced);
  ASSERT_EQ(finished.status, 0) << finished.err;
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir / "frames")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000001.png",
                                             "frame_000001.png.txt", "frame_000002.png",
                                             "frame_000003.png", "frame_000004.png", "frame_1.png",
                                             "notes.txt"}));
  EXPECT_NE(readFile(dir / "frames" / "frame_000000.png"), "old");
}

// Reads an RGBA PNG's pixels.
std::vector<uint8_t> readRgbaPng(const fs::path &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> pixels;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
    return pixels;
  }
  image.format = PNG_FORMAT_RGBA;
  pixels.resize(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << path;
  return pixels;
}

TEST_F(HostOutput, RawFramesEqualTheFrameFolderAndNullKeepsNothing) {
  const std::vector<std::string> common = {"--size",       "40x30",       "--fps", "12.5",
                                           "--background", "transparent", "-q"};
  std::vector<std::string> raw = {"render", "in.wav", "-o", "-"};
  raw.insert(raw.end(), common.begin(), common.end());
  const Finished rawRun = preview(raw);
  ASSERT_EQ(rawRun.status, 0) << rawRun.err;
  std::vector<std::string> folder = {"render", "in.wav", "-o", "frames/", "--png-compression", "0"};
  folder.insert(folder.end(), common.begin(), common.end());
  const Finished folderRun = preview(folder);
  ASSERT_EQ(folderRun.status, 0) << folderRun.err;

  constexpr size_t kFrameBytes = 40 * 30 * 4;
  constexpr size_t kFrames = 13; // 1 s at 12.5 fps: ceil(12.5)
  ASSERT_EQ(rawRun.out.size(), kFrames * kFrameBytes);
  for (size_t k = 0; k < kFrames; ++k) {
    const std::vector<uint8_t> png =
        readRgbaPng(dir / "frames" / frameFileName(static_cast<int64_t>(k)));
    const std::string frame = rawRun.out.substr(k * kFrameBytes, kFrameBytes);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end()), png) << "frame " << k;
  }
  const Finished nullRun = preview({"render", "in.wav", "--null", "--stats", "--fps", "12.5"});
  ASSERT_EQ(nullRun.status, 0) << nullRun.err;
  EXPECT_TRUE(nullRun.out.empty());
  EXPECT_NE(nullRun.err.find("13 frames shown (1.04 s)"), std::string::npos) << nullRun.err;
  EXPECT_NE(nullRun.err.find("time: decode "), std::string::npos) << nullRun.err;
  EXPECT_EQ(preview({"render", "in.wav", "--null", "-o", "x.png"}).status, 2);
}

TEST_F(HostOutput, LongestBarsAndTheirMarkersAreClearedWhenTheyFall) {
  // Half a second of full-scale noise gives bars of 255 rows, the longest there are; then the
  // markers sink a row a frame. After 9 s of silence (270 frames) nothing but the centre row may
  // be left of them: frames are cleared wherever the module can draw.
  constexpr int32_t kRate = 8000;
  std::vector<float> samples(static_cast<size_t>(kRate) * 19 / 2, 0.0f);
  uint32_t noise = 12345;
  for (size_t i = 0; i < static_cast<size_t>(kRate) / 2; ++i) {
    noise = noise * 1664525u + 1013904223u;
    samples[i] = static_cast<float>(noise >> 8) / static_cast<float>(1 << 23) - 1.0f;
  }
  vq::host::testing::writeWav((dir / "burst.wav").string(), kRate, {samples});

  constexpr int32_t kWidth = 16;
  constexpr int32_t kHeight = 700; // centre row 350: rows 95 .. 605 can be drawn
  const Finished made =
      preview({"render", "burst.wav", "-o", "frames/", "--size", "16x700", "--scale", "1", "--fps",
               "30", "--db-floor", "-60", "--db-ceiling", "-50", "--background", "transparent",
               "--png-compression", "1", "-q"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto drawnRows = [&](int64_t frame) {
    const std::vector<uint8_t> pixels = readRgbaPng(dir / "frames" / frameFileName(frame));
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (pixels[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4 + 3] != 0) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  };
  const std::vector<int32_t> loud = drawnRows(7);
  ASSERT_FALSE(loud.empty());
  EXPECT_EQ(loud.front(), kHeight / 2 - 255) << "the burst does not reach the longest bar";
  EXPECT_EQ(loud.back(), kHeight / 2 + 255);
  EXPECT_EQ(drawnRows(284), std::vector<int32_t>{kHeight / 2});
}

TEST_F(HostOutput, BroadcastRateVideoIsTaggedWithItsExactRate) {
  const Finished made =
      preview({"render", "in.wav", "-o", "ntsc.mp4", "--size", "64x48", "--fps", "29.97", "-q"});
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path probe = dir / "probe.txt";
  const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                              "stream=r_frame_rate,nb_read_frames -of csv=p=0 '" +
                              (dir / "ntsc.mp4").string() + "' > '" + probe.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // 1 s at 30000/1001 fps: ceil(29.97) = 30 frames
  EXPECT_EQ(readFile(probe), "30000/1001,30\n");
}

TEST_F(HostOutput, VideoColoursComeBackAsDrawn) {
  // The host makes the Y'CbCr itself, BT.709 in limited range as the file is tagged: the
  // background 204080 is Y' 69, Cb 159, Cr 111 (16 + 219 Y', 128 + 224 Cb and Cr, with
  // Y' = 0.2126 R + 0.7152 G + 0.0722 B). Decoded back to RGB, a frame of the video matches the
  // same frame as a PNG closely (4:2:0 chroma blurs the bars' edges).
  constexpr int kFrame = 20;
  constexpr size_t kPixels = 64 * 48;
  for (const char *name : {"out.mp4", "out.webm"}) {
    const std::vector<std::string> common = {"--size", "64x48", "--background", "204080", "-q"};
    std::vector<std::string> video = {"render", "in.wav", "-o", name};
    video.insert(video.end(), common.begin(), common.end());
    ASSERT_EQ(preview(video).status, 0) << name;
    std::vector<std::string> frames = {"render", "in.wav", "-o", "frames/", "--force"};
    frames.insert(frames.end(), common.begin(), common.end());
    ASSERT_EQ(preview(frames).status, 0);

    const auto decode = [&](const std::string &filter, const char *format) {
      const fs::path decoded = dir / "decoded.raw";
      const std::string command = "ffmpeg -v error -y -i '" + (dir / name).string() +
                                  "' -vf \"select=eq(n\\," + std::to_string(kFrame) + ")" + filter +
                                  "\" -frames:v 1 -f rawvideo -pix_fmt " + format + " '" +
                                  decoded.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      const std::string bytes = readFile(decoded);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const std::vector<uint8_t> yuv = decode("", "yuv420p");
    ASSERT_EQ(yuv.size(), kPixels * 3 / 2) << name;
    // the top left corner is background, far from every bar
    EXPECT_NEAR(yuv[0], 69, 1) << name;
    EXPECT_NEAR(yuv[kPixels], 159, 1) << name;
    EXPECT_NEAR(yuv[kPixels + kPixels / 4], 111, 1) << name;

    const std::vector<uint8_t> got = decode(
        ",scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int", "rgba");
    const std::vector<uint8_t> want = readRgbaPng(dir / "frames" / frameFileName(kFrame));
    ASSERT_EQ(got.size(), want.size()) << name;
    double error = 0.0;
    for (size_t i = 0; i < want.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) {
        error += std::abs(static_cast<int>(got[i + c]) - static_cast<int>(want[i + c]));
      }
    }
    EXPECT_LT(error / (kPixels * 3), 8.0) << name;
  }
}

TEST_F(HostOutput, EveryHelpFitsItsWidthWithNothingLost) {
  const std::vector<std::vector<std::string>> commands = {
      {}, {"render"}, {"demo"}, {"play"}, {"settings"}, {"settings", "show"}, {"settings", "init"}};
  // Off a terminal the help is 80 columns wide, or as COLUMNS says (the man page asks for 72).
  for (const char *columns : {static_cast<const char *>(nullptr), "72", "50"}) {
    if (columns != nullptr) {
      setenv("COLUMNS", columns, 1);
    } else {
      unsetenv("COLUMNS");
    }
    const size_t width = columns != nullptr ? std::stoul(columns) : 80;
    for (std::vector<std::string> command : commands) {
      command.push_back("--help");
      const Finished help = preview(command);
      ASSERT_EQ(help.status, 0) << help.err;
      std::istringstream lines(help.out);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), width - 1) << command.front() << " at " << width << ": " << line;
      }
      // Wrapping moves words, never drops them: the words are those of the widest help.
      if (columns != nullptr && std::string(columns) == "50") {
        unsetenv("COLUMNS");
        setenv("COLUMNS", "1000", 1);
        const Finished wide = preview(command);
        setenv("COLUMNS", columns, 1);
        const auto words = [](const std::string &text) {
          std::istringstream in(text);
          std::vector<std::string> all;
          for (std::string word; in >> word;) {
            all.push_back(word);
          }
          return all;
        };
        EXPECT_EQ(words(help.out), words(wide.out)) << command.front();
      }
    }
  }
  unsetenv("COLUMNS");
}

TEST(HelpText, WrapsUnderTheColumnItsTextStartsIn) {
  // An option row carries on under its description, a paragraph at its own margin.
  EXPECT_EQ(wrapHelpText("  --size TEXT   one two three four five six seven eight nine ten "
                         "eleven twelve thirteen",
                         41),
            "  --size TEXT   one two three four five\n"
            "                six seven eight nine ten\n"
            "                eleven twelve thirteen");
  EXPECT_EQ(wrapHelpText("Every file is written under a temporary name beside it and renamed", 41),
            "Every file is written under a temporary\nname beside it and renamed");
  EXPECT_EQ(wrapHelpText("short\n\nlines stay", 41), "short\n\nlines stay");
  // Hand-broken notes are rejoined first: paragraphs, and table rows with their carried lines.
  EXPECT_EQ(reflowNotes("A paragraph\nbroken by hand.\n\n  NAME  a row\n        carried on\n"
                        "  NEXT  row\nAfter the table."),
            "A paragraph broken by hand.\n\n  NAME  a row carried on\n  NEXT  row\n"
            "After the table.");
}

TEST_F(HostOutput, DemoHelpSaysNothingOfAnAudioFile) {
  const Finished demo = preview({"demo", "--help"});
  const Finished render = preview({"render", "--help"});
  ASSERT_EQ(demo.status, 0);
  ASSERT_EQ(render.status, 0);
  EXPECT_EQ(demo.out.find("AUDIO"), std::string::npos) << demo.out;
  EXPECT_EQ(demo.out.find("from the audio file"), std::string::npos) << demo.out;
  EXPECT_NE(render.out.find("AUDIO"), std::string::npos);
  for (const std::string &help : {demo.out, render.out}) {
    EXPECT_NE(help.find("--fps"), std::string::npos);
    EXPECT_NE(help.find("--null"), std::string::npos);
  }
}

// Runs a long render in a pseudo-terminal `columns` wide, reads what it draws for a while, then
// stops it with SIGINT. Returns everything it wrote to the terminal.
std::string drawnInTerminal(const fs::path &cwd, const std::string &audio, uint16_t columns) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    execl(VQ_PREVIEW_PATH, VQ_PREVIEW_PATH, "render", audio.c_str(), "--null", "--size",
          "1920x1080", "--fps", "240", static_cast<char *>(nullptr));
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string drawn;
  // Stop once it has redrawn a few times (or after a minute, which fails the test).
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  const auto redraws = [&] {
    size_t count = 0;
    for (size_t at = drawn.find("\033[K"); at != std::string::npos;
         at = drawn.find("\033[K", at + 1)) {
      ++count;
    }
    return count;
  };
  bool stopped = false;
  for (;;) {
    if (!stopped && (redraws() >= 5 || Clock::now() >= giveUp)) {
      kill(pid, SIGINT);
      stopped = true;
    }
    pollfd poll_{terminal, POLLIN, 0};
    if (poll(&poll_, 1, 100) > 0) {
      char chunk[4096];
      const ssize_t got = read(terminal, chunk, sizeof chunk);
      if (got <= 0) {
        break; // the program has ended and closed the terminal
      }
      drawn.append(chunk, static_cast<size_t>(got));
    }
  }
  close(terminal);
  EXPECT_EQ(waitFor(pid), 128 + SIGINT) << drawn;
  return drawn;
}

TEST_F(HostOutput, AnnouncementAndProgressLineFitTerminalsOf50And80Columns) {
  writeWav(dir / "long.wav", 8000, 600.0); // read once to its end before the render starts
  for (const uint16_t columns : {uint16_t{50}, uint16_t{80}}) {
    const std::string drawn = drawnInTerminal(dir, "long.wav", columns);
    // Every redraw starts with \r and ends with the erase-to-end-of-line sequence; the line
    // between must fit in columns - 1, and no redraw may start a new line.
    const std::string erase = "\033[K";
    size_t redraws = 0;
    size_t at = drawn.find('\r');
    while (at != std::string::npos) {
      const size_t next = drawn.find('\r', at + 1);
      std::string piece =
          drawn.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
      const size_t end = piece.find(erase);
      if (end != std::string::npos && end > 0) {
        piece = piece.substr(0, end);
        EXPECT_LE(piece.size(), columns - 1U) << "'" << piece << "'";
        EXPECT_EQ(piece.find('\n'), std::string::npos) << "'" << piece << "'";
        ++redraws;
      }
      at = next;
    }
    EXPECT_GE(redraws, 3U) << columns << " columns:\n" << drawn;
    // The bar is cleared before the message about the stop.
    EXPECT_NE(drawn.find("stopped by SIGINT"), std::string::npos) << drawn;
    // Every finished line (the announcement, the stop) fits too: what stays on screen of a line
    // is what follows its last carriage return, escape sequences aside.
    size_t lines = 0;
    size_t start = 0;
    for (size_t end = drawn.find('\n'); end != std::string::npos;
         start = end + 1, end = drawn.find('\n', start)) {
      std::string line = drawn.substr(start, end - start);
      while (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      line = line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
      for (size_t escape = line.find('\033'); escape != std::string::npos;
           escape = line.find('\033')) {
        line.erase(escape, 3);
      }
      EXPECT_LE(line.size(), columns - 1U) << "'" << line << "'";
      ++lines;
    }
    // At 50 columns the announcement takes several lines, the later ones indented.
    EXPECT_NE(drawn.find("long.wav: 10:00 of sound"), std::string::npos) << drawn;
    EXPECT_GE(lines, columns == 50 ? 4U : 3U) << drawn;
    EXPECT_NE(drawn.find("\n  "), std::string::npos) << drawn;
  }
}

// ---- White box: contact sheets ----------------------------------------------------------------

TEST(FramePlan, SheetSpreadsItsFramesOverTheTrack) {
  EXPECT_EQ(sheetFrames(100, 4), (std::vector<int64_t>{12, 37, 62, 87}));
  EXPECT_EQ(sheetFrames(9, 9), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sheetFrames(720, 1), (std::vector<int64_t>{360}));
}

TEST(ContactSheetLayout, TileTimesAreExactTenths) {
  struct Case {
    int64_t frame;
    FrameRate fps;
    const char *text;
  };
  const Case cases[] = {
      {0, 30, "0:00.0"},
      {225, 30, "0:07.5"},
      {21600, 30, "12:00.0"},
      {111702, 30, "1:02:03.4"},
      // 30000/1001: frame 1798 starts at 59.993 s, which must not round up to a minute
      {1798, FrameRate(30000, 1001), "0:59.9"},
      {1, FrameRate(1, 2), "0:02.0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tileTimeText(c.frame, c.fps), c.text) << c.frame;
  }
}

TEST(ContactSheetLayout, TilesShrinkToTheTileWidthKeepingTheShape) {
  // 12 tiles of a 1280x720 render: 4 columns of 480x270 tiles, each with its label band.
  const SheetLayout layout = SheetLayout::of(12, 1280, 720, sheetTileWidth(0, 1280));
  EXPECT_EQ(layout.columns, 4);
  EXPECT_EQ(layout.rows, 3);
  EXPECT_EQ(layout.tileWidth, 480);
  EXPECT_EQ(layout.tileHeight, 270);
  EXPECT_EQ(layout.width, 4 * 480 + 5 * kSheetGap);
  EXPECT_EQ(layout.height, 3 * (270 + layout.labelHeight) + 4 * kSheetGap);
  EXPECT_EQ(layout.tileTop(4), kSheetGap + 270 + layout.labelHeight + kSheetGap);
  // Frames narrower than the default keep their own size, so tiles are the frames themselves.
  const SheetLayout small = SheetLayout::of(2, 40, 300, sheetTileWidth(0, 40));
  EXPECT_EQ(small.tileWidth, 40);
  EXPECT_EQ(small.tileHeight, 300);
  EXPECT_THROW(sheetTileWidth(1281, 1280), UsageError);
  EXPECT_THROW(sheetTileWidth(-1, 1280), UsageError);
}

} // namespace
