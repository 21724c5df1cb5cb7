// The preview host's videos, end to end through the built program and read back by ffprobe and
// ffmpeg: each format's codecs, length, frame count, colour tags, sound and alpha; sound that
// has non-finite samples or 16 channels; the raw RGBA frames of .nut against the module's own;
// sizes past an encoder's limits and bad encoder settings refused before anything is written;
// killed renders, their leftovers and the next render into their folder; one render at a time
// in a frame folder (skipped where ffprobe or ffmpeg is missing); and each container's codecs,
// size, frame count, alpha and sound for files whose names begin with '-'.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "safefile/temporary_name.h"
#include "tests/support/files.h"
#include "tests/support/host.h"
#include "tests/support/temporaries.h"

extern char **environ;

namespace vq::host::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kRate = 44100;
constexpr double kSeconds = 2.0;
constexpr int kFps = 10;
constexpr int kFrames = 20; // kSeconds * kFps

// A tone of `hz` at -10 dB in every channel, `seconds` long.
std::vector<Channel> tone(int32_t channels, double seconds, double hz = 440.0) {
  const auto count = static_cast<size_t>(seconds * kRate);
  std::vector<Channel> all(static_cast<size_t>(channels), Channel(count));
  for (size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<float>(
        0.3 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    for (Channel &channel : all) {
      channel[i] = sample;
    }
  }
  return all;
}

class HostVideo : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!tool("ffprobe") || !tool("ffmpeg")) {
      GTEST_SKIP() << "ffprobe and ffmpeg are needed (Debian package: ffmpeg)";
    }
    writeWav(path("in.wav"), kRate, tone(2, kSeconds));
  }

  bool tool(const std::string &name) const { return runIn(dir, name, {"-version"}).status == 0; }

  // ffprobe's value of `entry` ("stream=codec_name") for the first stream of `select` ("v",
  // "a"), as plain text.
  std::string probe(const std::string &file, const std::string &select, const std::string &entry,
                    bool count = false) const {
    std::vector<std::string> arguments = {"-v", "error", "-select_streams", select};
    if (count) {
      arguments.push_back("-count_frames");
    }
    arguments.insert(arguments.end(),
                     {"-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", file});
    const ProgramRun run = runIn(dir, "ffprobe", arguments);
    EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return text;
  }

  // The loudest sample of the file's sound in dB, by ffmpeg's volumedetect.
  double loudestDb(const std::string &file) const {
    const ProgramRun run = runIn(dir, "ffmpeg",
                                 {"-hide_banner", "-nostats", "-i", file, "-map", "0:a", "-af",
                                  "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t at = run.err.find("max_volume: ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no max_volume in: " << run.err;
      return 0.0;
    }
    return std::stod(run.err.substr(at + 12));
  }

  // The per-frame MD5s of the video of a file that ffmpeg reads, in order.
  std::vector<std::string> frameHashes(const std::vector<std::string> &input) const {
    std::vector<std::string> arguments = {"-v", "error"};
    arguments.insert(arguments.end(), input.begin(), input.end());
    arguments.insert(arguments.end(), {"-map", "0:v", "-f", "framemd5", "-"});
    const ProgramRun run = runIn(dir, "ffmpeg", arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> hashes;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] != '#') {
        hashes.push_back(line.substr(line.rfind(',') + 1));
      }
    }
    return hashes;
  }

  // The temporary files of our pattern in `folder`.
  std::vector<std::string> temporaries(const fs::path &folder) const {
    std::vector<std::string> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
      if (vq::safefile::isTemporaryName(entry.path().filename().string())) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }
};

struct Format {
  const char *name;
  bool transparent;
  const char *video;
  const char *pixels;
  const char *sound;
  const char *soundRate;
  bool tagged; // BT.709, limited range, in the file
};

constexpr Format kFormats[] = {
    {"out.mp4", false, "h264", "yuv420p", "aac", "44100", true},
    {"out.mkv", false, "h264", "yuv420p", "aac", "44100", true},
    {"out.webm", false, "vp9", "yuv420p", "opus", "48000", true},
    {"alpha.webm", true, "vp9", "yuv420p", "opus", "48000", true},
    {"out.mov", false, "prores", "yuv444p12le", "aac", "44100", true},
    {"alpha.mov", true, "prores", "yuva444p12le", "aac", "44100", true},
    {"out.nut", false, "rawvideo", "rgba", "pcm_f32le", "44100", false},
};

std::vector<std::string> renderArguments(const Format &format, const std::string &audio) {
  std::vector<std::string> arguments = {
      "render", audio, "-o", format.name, "--size", "64x48", "--fps", std::to_string(kFps), "-q"};
  if (format.transparent) {
    arguments.insert(arguments.end(), {"--background", "transparent"});
  }
  return arguments;
}

TEST_F(HostVideo, EachFormatPlaysWithItsCodecsLengthTagsSoundAndAlpha) {
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    const ProgramRun run = preview(renderArguments(f, "in.wav"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(probe(f.name, "v", "stream=codec_name"), f.video);
    EXPECT_EQ(probe(f.name, "v", "stream=pix_fmt"), f.pixels);
    EXPECT_EQ(probe(f.name, "v", "stream=width,height"), "64\n48");
    EXPECT_EQ(probe(f.name, "v", "stream=nb_read_frames", true), std::to_string(kFrames));
    EXPECT_NEAR(std::stod(probe(f.name, "v", "format=duration")), kSeconds, 0.05);
    if (f.tagged) {
      EXPECT_EQ(probe(f.name, "v", "stream=color_range,color_space,color_primaries,color_transfer"),
                "tv\nbt709\nbt709\nbt709");
    }
    EXPECT_EQ(probe(f.name, "a", "stream=codec_name"), f.sound);
    EXPECT_EQ(probe(f.name, "a", "stream=channels"), "2");
    EXPECT_EQ(probe(f.name, "a", "stream=sample_rate"), f.soundRate);
    // The tone is there, at its level (-10.5 dB peak), give or take the codec.
    EXPECT_NEAR(loudestDb(f.name), 20 * std::log10(0.3), 1.5);
  }
  // mp4: the index before the media, so playback can start before the download ends.
  const std::string mp4 = readFile(dir / "out.mp4");
  EXPECT_LT(mp4.find("moov"), mp4.find("mdat"));
  // VP9 keeps its alpha as a second layer that the file announces; decoded by libvpx, the
  // transparent background comes back transparent.
  EXPECT_EQ(probe("alpha.webm", "v", "stream_tags=alpha_mode"), "1");
  EXPECT_EQ(probe("out.webm", "v", "stream_tags=alpha_mode"), "");
  for (const char *name : {"alpha.webm", "alpha.mov"}) {
    std::vector<std::string> decode = {"-v", "error"};
    if (std::string(name).ends_with(".webm")) {
      decode.insert(decode.end(), {"-c:v", "libvpx-vp9"});
    }
    decode.insert(decode.end(), {"-i", name, "-frames:v", "1", "-vf", "alphaextract,format=gray",
                                 "-f", "rawvideo", "-"});
    const ProgramRun alpha = runIn(dir, "ffmpeg", decode);
    ASSERT_EQ(alpha.status, 0) << name << ": " << alpha.err;
    ASSERT_EQ(alpha.out.size(), size_t{64 * 48}) << name;
    // The corners are background: transparent; the centre row is drawn: opaque.
    EXPECT_LT(static_cast<uint8_t>(alpha.out[0]), 8) << name;
    EXPECT_GT(static_cast<uint8_t>(alpha.out[24 * 64 + 32]), 247) << name;
  }
}

TEST_F(HostVideo, RawRgbaFramesAreTheModulesOwnBytes) {
  // .nut keeps each frame as the width x height x 4 RGBA bytes the module drew: ffmpeg's
  // framemd5 of it equals the frames written raw to standard output.
  for (const bool transparent : {false, true}) {
    const Format nut{"out.nut", transparent, "", "", "", "", false};
    ASSERT_EQ(preview(renderArguments(nut, "in.wav")).status, 0);
    std::vector<std::string> raw = renderArguments(nut, "in.wav");
    raw[3] = "-";
    const ProgramRun frames = preview(raw);
    ASSERT_EQ(frames.status, 0) << frames.err;
    std::ofstream(dir / "frames.rgba", std::ios::binary) << frames.out;
    const std::vector<std::string> expected =
        frameHashes({"-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", "64x48", "-framerate",
                     std::to_string(kFps), "-i", "frames.rgba"});
    ASSERT_EQ(expected.size(), size_t{kFrames});
    EXPECT_EQ(frameHashes({"-i", "out.nut"}), expected) << "transparent: " << transparent;
  }
}

TEST_F(HostVideo, NonFiniteAndSixteenChannelSoundMakeEveryFormat) {
  // NaN and infinite samples among the tone's (silenced, not passed to the encoder), and a
  // 16-channel file (downmixed to stereo, as the analysis has it).
  std::vector<Channel> spoiled = tone(2, kSeconds);
  for (size_t i = 0; i < spoiled[0].size(); i += 97) {
    spoiled[0][i] = std::numeric_limits<float>::quiet_NaN();
    spoiled[1][i] = i % 2 == 0 ? std::numeric_limits<float>::infinity()
                               : -std::numeric_limits<float>::infinity();
  }
  writeWav(path("nan.wav"), kRate, spoiled);
  writeWav(path("sixteen.wav"), kRate, tone(16, kSeconds));
  for (const char *audio : {"nan.wav", "sixteen.wav"}) {
    for (const Format &f : kFormats) {
      SCOPED_TRACE(std::string(audio) + " -> " + f.name);
      const ProgramRun run = preview(renderArguments(f, audio));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(probe(f.name, "a", "stream=channels"), "2");
      EXPECT_EQ(probe(f.name, "v", "stream=nb_read_frames", true), std::to_string(kFrames));
      const double loudest = loudestDb(f.name);
      EXPECT_TRUE(std::isfinite(loudest));
      EXPECT_GT(loudest, -20.0); // the tone came through
      EXPECT_LT(loudest, 0.5);   // and nothing of the infinities
    }
  }
}

TEST_F(HostVideo, WhatAnEncoderCannotTakeIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> options;
    const char *expected;
  };
  const Case cases[] = {
      {{"--size", "8192x8192", "-o", "huge.mp4"}, "--size: .mp4 (H.264) takes at most 139264"},
      {{"--size", "8192x8192", "-o", "huge.mkv"}, "--size: .mkv (H.264) takes at most 139264"},
      {{"--size", "8192x8192", "-o", "huge.webm"}, "--size: .webm (VP9) takes at most 35651584"},
      {{"--size", "8192x4320", "--fps", "240", "-o", "fast.mp4"},
       "--fps: .mp4 (H.264) at 8192x4320 takes at most 120 frames per second"},
      {{"--size", "8192x4320", "--fps", "240", "-o", "fast.webm"},
       "--fps: .webm (VP9) at 8192x4320 takes at most 132 frames per second"},
      {{"--size", "63x48", "-o", "odd.mp4"}, "--size: .mp4 video needs an even width and height"},
      {{"--crf", "52", "-o", "out.mp4"}, "--crf: must be a whole number 0 to 51, got '52'"},
      {{"--crf", "1.5", "-o", "out.mp4"}, "--crf: must be a whole number 0 to 51"},
      {{"--preset", "quick", "-o", "out.mp4"}, "--preset: 'quick' is not one of libx264's"},
      {{"--vp9-crf", "64", "-o", "out.webm"}, "--vp9-crf: must be a whole number 0 to 63"},
      {{"--vp9-speed", "-1", "-o", "out.webm"}, "--vp9-speed: must be a whole number 0 to 8"},
      {{"--vp9-deadline", "best", "-o", "out.webm"},
       "--vp9-deadline: 'best' is not realtime or good"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"render", "in.wav", "-q"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, 2) << c.expected << ": " << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename(), "in.wav") << c.expected;
    }
  }
}

TEST_F(HostVideo, EncoderSettingsReachTheEncoder) {
  // Each pair differs only in one setting, which must change the file the way it says.
  struct Case {
    const char *name;
    std::vector<std::string> smaller;
    std::vector<std::string> larger;
  };
  const Case cases[] = {
      {"out.mp4", {"--crf", "45"}, {"--crf", "5"}},
      {"out.mkv",
       {"--preset", "veryslow", "--crf", "30"},
       {"--preset", "ultrafast", "--crf", "30"}},
      {"out.webm", {"--vp9-crf", "60"}, {"--vp9-crf", "4"}},
      // libvpx's good deadline searches further than realtime: a smaller file at the same crf.
      {"out.webm", {"--vp9-deadline", "good"}, {"--vp9-deadline", "realtime"}},
      {"out.mp4", {"--aac-bitrate", "32000"}, {"--aac-bitrate", "320000"}},
      {"out.webm", {"--opus-bitrate", "8000"}, {"--opus-bitrate", "256000"}},
  };
  for (const Case &c : cases) {
    uintmax_t sizes[2] = {};
    for (int which = 0; which < 2; ++which) {
      std::vector<std::string> arguments = {"render", "in.wav",  "-o", c.name,
                                            "--size", "320x240", "-q"};
      const std::vector<std::string> &setting = which == 0 ? c.smaller : c.larger;
      arguments.insert(arguments.end(), setting.begin(), setting.end());
      const ProgramRun run = preview(arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      sizes[which] = fs::file_size(dir / c.name);
    }
    EXPECT_LT(sizes[0], sizes[1]) << c.name << " " << c.smaller[0];
  }
}

// Whether any process still runs with `text` in its command line.
bool processMentions(const std::string &text) {
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string line = readFile(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(HostVideo, KilledRenderLeavesNoProcessAndTheNextRenderCleansUp) {
  writeWav(path("long.wav"), 8000, {Channel(8000 * 600, 0.25f), Channel(8000 * 600, -0.25f)});
  for (const char *output : {"out.mp4", "out.webm", "frames/"}) {
    SCOPED_TRACE(output);
    const fs::path folder = std::string(output) == "frames/" ? dir / "frames" : dir;
    std::string error;
    const pid_t child = spawnIn(dir, VQ_PREVIEW_PATH,
                                {"render", "long.wav", "-o", output, "--size", "320x240", "-q"},
                                dir / "killed-out", dir / "killed-err", error);
    ASSERT_GE(child, 0) << error;
    // Killed once it has written something under a temporary name.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && (!fs::is_directory(folder) || temporaries(folder).empty())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << readFile(dir / "killed-err");
    EXPECT_FALSE(processMentions(dir.string())) << "a process of the killed render still runs";
    // A video's temporary lives as long as the render; a frame's only while that frame is
    // written, so the kill can fall between two frames: the half frame planted below stands for
    // one then.
    if (folder == dir) {
      ASSERT_FALSE(temporaries(folder).empty()) << "nothing left to clean";
    }

    // Beside the leftovers: a temporary of a render still running, and files that are not ours:
    // of other shapes, and one of our shape that no render made (not marked).
    const vq::testing::HeldTemporary held(folder, "busy.mp4");
    const std::string unmarked = vq::testing::temporaryNameFor("copied.mp4", 7);
    const std::vector<std::string> mine = {".out.mp4.note", "out.vq-Ab12Cd.mp4",
                                           ".mine.vq-backup.txt", unmarked};
    for (const std::string &name : mine) {
      std::ofstream(folder / name) << "mine";
    }
    if (folder == dir) {
      ASSERT_EQ(preview({"render", "in.wav", "-o", "still.png", "-q"}).status, 0);
      EXPECT_FALSE(fs::exists(dir / output));
    } else {
      vq::testing::leftoverTemporary(folder, "frame_000003.png", "half a frame");
      const ProgramRun next = preview({"render", "in.wav", "-o", output, "--force", "-q"});
      ASSERT_EQ(next.status, 0) << next.err;
      // Exactly the new render's frames (2 s at 30 fps), whole.
      int frames = 0;
      for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        frames += entry.path().filename().string().starts_with("frame_") ? 1 : 0;
      }
      EXPECT_EQ(frames, 60);
      EXPECT_EQ(readPng((folder / "frame_000059.png").string()).width, 1280);
    }
    std::vector<std::string> expected = {held.name(), unmarked};
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = temporaries(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    for (const std::string &name : mine) {
      EXPECT_EQ(readFile(folder / name), "mine") << name;
      fs::remove(folder / name);
    }
    fs::remove(folder / held.name());
  }
}

TEST_F(HostVideo, StopSignalEndsAVideoWhileItsEncodersCatchUp) {
  // The module draws far faster than the encoders take the frames, so most of a render's time
  // is spent with every frame drawn and the encoders catching up: SIGTERM must stop it then too.
  // 7 s: 210 frames at 1920x1080, at libvpx's slowest deadline and speed, so the encoders are
  // at work long after the frames are drawn.
  writeWav(path("long.wav"), 8000, {Channel(8000 * 7, 0.25f), Channel(8000 * 7, -0.25f)});
  for (const char *output : {"out.webm"}) {
    SCOPED_TRACE(output);
    std::string error;
    const pid_t child = spawnIn(dir, VQ_PREVIEW_PATH,
                                {"render", "long.wav", "-o", output, "--size", "1920x1080",
                                 "--vp9-deadline", "good", "--vp9-speed", "0", "-q"},
                                dir / "stopped-out", dir / "stopped-err", error);
    ASSERT_GE(child, 0) << error;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && temporaries(dir).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // By then the frames are drawn (the .webm's) and the encoders are at work on them.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string err = unwrapped(readFile(dir / "stopped-err"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << err;
    EXPECT_NE(err.find("stopped by SIGTERM"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / output));
    EXPECT_TRUE(temporaries(dir).empty());
  }
}

TEST_F(HostVideo, OneRenderAtATimeInAFrameFolder) {
  // A folder that a render holds is refused, naming why; nothing is written into it.
  ASSERT_TRUE(fs::create_directory(dir / "held"));
  {
    const int lock = open((dir / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const ProgramRun refused = preview({"render", "in.wav", "-o", "held/", "-q"});
    close(lock);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("-o: another render is writing frames into the folder 'held/'"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::is_empty(dir / "held"));
  }
  // Two renders started together into one new folder: one makes every frame, the other is
  // refused (held, or holding the first one's frames by the time it looks); nothing is mixed.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const fs::path folder = dir / ("both" + std::to_string(round));
    const std::string output = folder.filename().string() + "/";
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      std::string error;
      children[i] = spawnIn(
          dir, VQ_PREVIEW_PATH, {"render", "in.wav", "-o", output, "--size", "320x240", "-q"},
          dir / ("both-out" + std::to_string(i)), dir / ("both-err" + std::to_string(i)), error);
      ASSERT_GE(children[i], 0) << error;
    }
    int exits[2] = {};
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
      exits[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_EQ(std::min(exits[0], exits[1]), 0);
    EXPECT_EQ(std::max(exits[0], exits[1]), 2);
    const std::string refusal =
        unwrapped(readFile(dir / (exits[0] == 2 ? "both-err0" : "both-err1")));
    EXPECT_TRUE(refusal.find("another render is writing frames") != std::string::npos ||
                refusal.find("earlier render") != std::string::npos)
        << refusal;
    int frames = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
      EXPECT_TRUE(entry.path().filename().string().starts_with("frame_")) << entry.path();
      ++frames;
    }
    EXPECT_EQ(frames, 60);
  }
}

// ---- End to end: videos ---------------------------------------------------------------------

// ffprobe's view of a file: one key=value map per stream.
std::vector<std::map<std::string, std::string>> probe(const fs::path &cwd,
                                                      const std::string &file) {
  const ProgramRun run = runIn(cwd, "ffprobe",
                               {"-v", "error", "-count_frames", "-show_entries",
                                "stream=codec_type,codec_name,width,height,pix_fmt,nb_read_frames:"
                                "stream_tags=alpha_mode",
                                "-of", "compact", "file:" + file});
  EXPECT_EQ(run.status, 0) << "ffprobe: " << run.err;
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) {
      const size_t equals = part.find('=');
      if (equals != std::string::npos) {
        fields[part.substr(0, equals)] = part.substr(equals + 1);
      }
    }
    if (!fields.empty()) {
      streams.push_back(fields);
    }
  }
  return streams;
}

struct VideoCase {
  const char *name;
  const char *extension;
  const char *background;
  const char *videoCodec;
  bool alpha;
};

void PrintTo(const VideoCase &c, std::ostream *out) { *out << c.name; }

class Videos : public HostTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(Videos, RenderWithSizeFrameCountAndSound) {
  const VideoCase &c = GetParam();
  constexpr int32_t kClipFps = 25;
  constexpr double kClipSeconds = 1.01; // 25.25 frames' worth: 26 frames
  writeWav(
      path("-tone.wav"), kRate,
      {fadedTone(kRate, kClipSeconds, 440.0, 0.4), fadedTone(kRate, kClipSeconds, 2000.0, 0.4)});
  // Both names begin with '-': they must reach ffmpeg as files, not as options.
  const std::string output = std::string("-clip") + c.extension;
  const ProgramRun run =
      preview({"render", "-o", output, "--size", "64x48", "--fps", std::to_string(kClipFps),
               "--background", c.background, "--", "-tone.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(dir / output));

  const auto streams = probe(dir, output);
  const auto video = std::find_if(streams.begin(), streams.end(),
                                  [](const auto &s) { return s.at("codec_type") == "video"; });
  ASSERT_NE(video, streams.end()) << "no video stream";
  EXPECT_EQ(video->at("codec_name"), c.videoCodec);
  EXPECT_EQ(video->at("width"), "64");
  EXPECT_EQ(video->at("height"), "48");
  EXPECT_EQ(video->at("nb_read_frames"), "26");
  // VP9 carries alpha in a side stream that the file tags; ProRes 4444 in its pixel format.
  const bool hasAlpha =
      (video->count("tag:alpha_mode") != 0 && video->at("tag:alpha_mode") == "1") ||
      video->at("pix_fmt").starts_with("yuva");
  EXPECT_EQ(hasAlpha, c.alpha);
  EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [](const auto &s) {
    return s.at("codec_type") == "audio";
  })) << "no audio stream";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Videos,
    ::testing::Values(VideoCase{"Mp4", ".mp4", "000000", "h264", false},
                      VideoCase{"MkvTransparentHasNoAlpha", ".mkv", "transparent", "h264", false},
                      VideoCase{"WebmTransparent", ".webm", "transparent", "vp9", true},
                      VideoCase{"WebmOpaque", ".webm", "203040", "vp9", false},
                      VideoCase{"MovTransparent", ".mov", "transparent", "prores", true}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
} // namespace vq::host::testing
