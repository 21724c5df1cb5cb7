// Sections of a song (--start, --duration and their ffmpeg spellings -ss and -t) end to end
// through the built program: the frame rule counts from the start, the frames before it give
// the peak markers their history, the sound of every video is cut to match, and every time
// option reads the same forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "host/cli/command_options.h"
#include "host/render/record_file.h"
#include "playerkit/host_error.h"
#include "tests/support/host.h"

namespace {

using namespace vq::host;
using namespace vq::host::testing;

constexpr int32_t kRate = 44100;

// Six seconds whose level changes each second, so that every part of the song looks and sounds
// different: a loud chord (0 to 1 s and 3 to 4 s), a quiet tone (1 to 3 s), and from 4 s on a
// tone that falls in steps.
std::vector<Channel> song() {
  constexpr double kSeconds = 6.0;
  const auto count = static_cast<size_t>(kSeconds * kRate);
  Channel left(count);
  Channel right(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const auto second = static_cast<int>(t);
    const auto wave = [t](double hz) { return std::sin(2.0 * std::numbers::pi * hz * t); };
    double l = 0.0;
    double r = 0.0;
    if (second == 0 || second == 3) {
      l = 0.3 * (wave(220.0) + wave(1760.0) + wave(7040.0));
      r = 0.3 * (wave(330.0) + wave(2640.0));
    } else if (second < 3) {
      l = 0.1 * wave(440.0);
      r = 0.1 * wave(880.0);
    } else {
      l = 0.4 * wave(3000.0 / (second - 3));
      r = l;
    }
    left[i] = static_cast<float>(l);
    right[i] = static_cast<float>(r);
  }
  return {left, right};
}

class Sections : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    writeWav(path("song.wav"), kRate, song());
  }

  // Raw RGBA frames of song.wav on standard output, 32x32 at `fps`, the level window by hand
  // (a section's loudness would otherwise place it elsewhere than the whole song's).
  std::string rawFrames(int fps, const std::vector<std::string> &extra) const {
    std::vector<std::string> arguments = {"render", "song.wav",   "-o",    "-",
                                          "--size", "32x32",      "--fps", std::to_string(fps),
                                          "-q",     "--db-floor", "-70",   "--db-ceiling",
                                          "0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  bool tool(const std::string &name) const { return runIn(dir, name, {"-version"}).status == 0; }

  // ffprobe's duration of the file, in seconds.
  double duration(const std::string &file) const {
    const ProgramRun run = runIn(dir, "ffprobe",
                                 {"-v", "error", "-show_entries", "format=duration", "-of",
                                  "default=noprint_wrappers=1:nokey=1", file});
    EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    return run.out.empty() ? -1.0 : std::stod(run.out);
  }

  // The seconds of sound in the file, decoded by ffmpeg.
  double soundSeconds(const std::string &file) const {
    const ProgramRun run = runIn(
        dir, "ffmpeg",
        {"-v", "error", "-i", file, "-map", "0:a", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    return static_cast<double>(run.out.size()) / (4.0 * 48000.0);
  }

  // The loudest sample of the file's sound in dB, by ffmpeg's volumedetect.
  double loudestDb(const std::string &file) const {
    const ProgramRun run = runIn(dir, "ffmpeg",
                                 {"-hide_banner", "-nostats", "-i", file, "-map", "0:a", "-af",
                                  "volumedetect", "-f", "null", "-"});
    const size_t at = run.err.find("max_volume: ");
    EXPECT_NE(at, std::string::npos) << run.err;
    return at == std::string::npos ? 0.0 : std::stod(run.err.substr(at + 12));
  }
};

constexpr size_t kFrameBytes = 32 * 32 * 4;

std::string frameOf(const std::string &frames, int64_t k) {
  return frames.substr(static_cast<size_t>(k) * kFrameBytes, kFrameBytes);
}

// A section that starts on the frame grid is the whole song's frames from there, peak markers
// and all: its frame 0 is drawn after the frames of the sound before it, as the whole render
// drew them, and the frames count from the start. The section's end is cut: its last frame
// hears silence after it, and no frame follows.
TEST_F(Sections, FramesOfASectionAreTheWholeSongsFromItsStart) {
  struct Case {
    int fps;
    std::vector<std::string> options;
    int64_t first; // the whole song's frame that is the section's frame 0
    int64_t count;
  };
  // At 120 fps the section from 3.7 s begins after more frames than the peak markers need: its
  // sound is read from the middle of the file.
  const Case cases[] = {
      {10, {"--start", "1.5", "--duration", "2"}, 15, 20},
      {10, {"-ss", "4", "-t", "1"}, 40, 10},
      {120, {"--start", "0:03.7"}, 444, 276},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options[1] + " at " + std::to_string(c.fps));
    const std::string whole = rawFrames(c.fps, {});
    ASSERT_EQ(whole.size(), static_cast<size_t>(6 * c.fps) * kFrameBytes);
    const std::string section = rawFrames(c.fps, c.options);
    ASSERT_EQ(section.size(), static_cast<size_t>(c.count) * kFrameBytes);
    // The last frame of a section cut before the song's end hears the cut; every other is the
    // whole song's.
    const bool cutBeforeTheEnd = c.first + c.count < 6 * c.fps;
    for (int64_t k = 0; k < c.count - (cutBeforeTheEnd ? 1 : 0); ++k) {
      ASSERT_EQ(frameOf(section, k), frameOf(whole, c.first + k)) << "frame " << k;
    }
  }
}

// From a record file of the whole song, a section is the same frames as from the audio, and a
// video of them carries the same part of the sound.
TEST_F(Sections, RecordsOfTheWholeSongGiveTheSameSections) {
  const ProgramRun analysed =
      preview({"analyse", "song.wav", "-o", "song.vqrec", "--size", "32x32", "--fps", "10",
               "--db-floor", "-70", "--db-ceiling", "0", "-q"});
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  const ProgramRun replayed = preview({"render", "--records", "song.vqrec", "-o", "-", "--size",
                                       "32x32", "-q", "-ss", "1.5", "-t", "2"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  const std::string fromAudio = rawFrames(10, {"-ss", "1.5", "-t", "2"});
  ASSERT_EQ(replayed.out.size(), 20 * kFrameBytes);
  // All but the last, which from the audio hears the section's end.
  for (int64_t k = 0; k < 19; ++k) {
    ASSERT_EQ(frameOf(replayed.out, k), frameOf(fromAudio, k)) << "frame " << k;
  }
  const ProgramRun past =
      preview({"render", "--records", "song.vqrec", "-o", "-", "--size", "32x32", "-ss", "6"});
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.err.find("--start: 0:06 is past the end of the records (0:06)"), std::string::npos)
      << past.err;
  if (tool("ffmpeg")) {
    const ProgramRun video =
        preview({"render", "--records", "song.vqrec", "song.wav", "-o", "part.nut", "--size",
                 "32x32", "-q", "--start", "1.2", "--duration", "1.5"});
    ASSERT_EQ(video.status, 0) << video.err;
    EXPECT_NEAR(soundSeconds("part.nut"), 1.5, 0.01);
    EXPECT_NEAR(loudestDb("part.nut"), -20.0, 1.0);
  }
}

// Off the frame grid the frames still count from the start: a section from 2.05 s has the
// records of the whole song shown 2050 ms late, frame for frame (at 240 fps its sound is read
// from the middle of the file).
TEST_F(Sections, FrameRuleCountsFromTheStart) {
  const std::vector<std::string> common = {"--fps",        "240", "--db-floor", "-70",
                                           "--db-ceiling", "0",   "-q"};
  std::vector<std::string> sectionRun = {"analyse", "song.wav", "-o", "section.vqrec",
                                         "--start", "2.05",     "-t", "3"};
  std::vector<std::string> offsetRun = {"analyse",      "song.wav", "-o",
                                        "offset.vqrec", "--offset", "2050"};
  sectionRun.insert(sectionRun.end(), common.begin(), common.end());
  offsetRun.insert(offsetRun.end(), common.begin(), common.end());
  for (const auto &arguments : {sectionRun, offsetRun}) {
    const ProgramRun run = preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  RecordFile section(path("section.vqrec"));
  RecordFile offset(path("offset.vqrec"));
  ASSERT_EQ(section.frameCount(), 720);
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> a{};
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> b{};
  // Up to the frames whose long blocks (half of them, 1024 samples, past their last centre)
  // reach the section's end, where the section hears silence and the whole song its sound.
  const int64_t sectionSamples = 3 * 44100;
  for (int64_t k = 0; (k + 1) * 44100 / 240 + 1024 <= sectionSamples; ++k) {
    section.record(k, a);
    offset.record(k, b);
    ASSERT_EQ(a, b) << "frame " << k;
  }
}

// Every video format carries the section's sound only, as long as its pictures: from the
// quiet part of the song, not its loud start.
TEST_F(Sections, TheSoundOfEveryVideoIsCutToTheSection) {
  if (!tool("ffprobe") || !tool("ffmpeg")) {
    GTEST_SKIP() << "ffprobe and ffmpeg are needed (Debian package: ffmpeg)";
  }
  for (const char *name : {"out.mp4", "out.mkv", "out.webm", "out.mov", "out.nut"}) {
    SCOPED_TRACE(name);
    const ProgramRun run = preview({"render", "song.wav", "-o", name, "--size", "32x32", "--fps",
                                    "10", "-q", "--start", "1.2", "--duration", "1.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NEAR(duration(name), 1.5, 0.06);
    EXPECT_NEAR(soundSeconds(name), 1.5, 0.06);
    // The quiet tone at 0.1 (-20 dB; a lossy codec overshoots a little where it starts), and
    // none of the loud chord around it (-1 dB).
    const double loudest = loudestDb(name);
    EXPECT_GT(loudest, -23.0);
    EXPECT_LT(loudest, -14.0);
  }
}

// A single picture of a section is the frame of the section's time, drawn as the whole song's
// picture of the same moment (the frames before the start give it its peak markers); --at and
// --start read the same forms.
TEST_F(Sections, APictureOfASectionIsTheSongsPictureOfThatMoment) {
  const std::vector<std::string> common = {"--size",     "48x48", "--fps",        "10", "-q",
                                           "--db-floor", "-70",   "--db-ceiling", "0"};
  const auto picture = [&](const std::string &name, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"render", "song.wav", "-o", name};
    arguments.insert(arguments.end(), common.begin(), common.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(dir / name);
  };
  const std::string whole = picture("whole.png", {"--at", "4.2"});
  EXPECT_EQ(picture("clock.png", {"--at", "0:04.2"}), whole);
  EXPECT_EQ(picture("section.png", {"--start", "4", "--at", "0.2"}), whole);
  EXPECT_EQ(picture("section-clock.png", {"-ss", "0:04", "--at", "00:00.200"}), whole);
}

// Times in seconds or [h:]m:ss[.frac]; anything else is refused naming the option.
TEST(TimeOptions, SecondsAndClockFormsAreReadAlike) {
  const std::pair<const char *, double> read[] = {
      {"0", 0.0},        {"90", 90.0},      {"12.5", 12.5},        {"1:10", 70.0},
      {"0:01.4", 1.4},   {"90:00", 5400.0}, {"1:02:03.5", 3723.5}, {"10:00:00", 36000.0},
      {"00:00.200", 0.2}};
  for (const auto &[text, seconds] : read) {
    EXPECT_DOUBLE_EQ(parseTime("--at", text), seconds) << text;
  }
  for (const char *text : {"",           "-5",      "+5",     "1e3", "inf",    "nan",   "1:5",
                           "1:60",       "1:60:00", "1:2:03", ":30", "1:",     "1::00", "1:30:",
                           "1:00:00:00", "a",       "1.",     ".5x", "1:30.x", "0x10",  " 5"}) {
    try {
      parseTime("--start", text);
      ADD_FAILURE() << "'" << text << "' was read";
    } catch (const UsageError &error) {
      EXPECT_NE(std::string(error.what()).find("--start: '" + std::string(text) + "'"),
                std::string::npos)
          << error.what();
    }
  }
}

// On the command line: a bad time, a start past the end and a duration of nothing are refused
// before anything is written, naming the option; "-ss" after "--" is a file's name.
TEST_F(Sections, BadSectionsAreRefusedByName) {
  struct Case {
    std::vector<std::string> options;
    const char *message;
  };
  const Case cases[] = {
      {{"--start", "1:5"}, "--start: '1:5' is not a time"},
      {{"--duration", "0"}, "--duration: must be more than 0"},
      {{"--at", "soon"}, "--at: 'soon' is not a time"},
      {{"--start", "7"}, "--start: 0:07 is past the end of song.wav"},
      {{"-ss", "1:00"}, "--start: 1:00 is past the end of song.wav"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"render", "song.wav", "-o", "out.png", "-q"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
  // A mistake elsewhere on a line with -ss is told alone: -ss itself is no mistake.
  const ProgramRun other = preview({"render", "song.wav", "-o", "out.png", "-ss", "1", "--bogus"});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("'--bogus' is not an option of render"), std::string::npos) << other.err;
  EXPECT_EQ(other.err.find("'-s'"), std::string::npos) << other.err;
  EXPECT_EQ(other.err.find("'1'"), std::string::npos) << other.err;
  const ProgramRun named = preview({"render", "-o", "out.png", "--", "-ss"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("'-ss'"), std::string::npos) << named.err;
}

} // namespace
