// Record files end to end through the built program: `analyse` records what `render` would
// hand the module, `render --records` draws the same frames from it, `--hashes` agrees with
// ffmpeg's framemd5, `--settings-at` loads profiles before their frames, and a damaged or
// unusable record file is refused before anything is written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/little_endian.h"
#include "records/record_open.h"
#include "records/record_reader.h"
#include "safefile/temporary_name.h"
#include "tests/support/host.h"
#include "tests/support/shared_folders.h"

namespace {

using vq::host::testing::HostTest;
using vq::host::testing::ProgramRun;
using vq::testing::readFile;
using vq::testing::writeFile;
namespace fs = std::filesystem;

// The rate of music.wav in every test. With three seconds of sound it fixes the expected numbers:
// 3 * 44100 = 132300 samples a channel, which make 75 frames at 25 fps and 90 at 30.
constexpr int32_t kRate = 44100;

// Three seconds that change all the time: a chirp on the left, tone bursts on the right.
void writeMusic(const std::string &path) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr size_t kSamples = 3 * kRate;
  vq::host::testing::Channel left(kSamples);
  vq::host::testing::Channel right(kSamples);
  for (size_t i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The phase 100t + 600t² has the slope 100 + 1200t, so the tone climbs from 100 Hz at the
    // start to 3700 Hz at three seconds. A steady tone would give many equal frames and leave the
    // test for distinct hashes with nothing to count.
    left[i] = static_cast<float>(0.5 * std::sin(2 * kPi * (100.0 * t + 600.0 * t * t)));
    // Time is cut into slots of 1/7 second and the even ones sound: 0 to 0.143 s is tone, 0.143 to
    // 0.286 s is silence, and so on for 21 slots.
    const bool burst = static_cast<int>(t * 7.0) % 2 == 0;
    right[i] = burst ? static_cast<float>(0.4 * std::sin(2 * kPi * 1500.0 * t)) : 0.0F;
  }
  vq::host::testing::writeWav(path, kRate, {left, right});
}

// The lines of a framemd5 file without its '#' header lines.
std::vector<std::string> frameLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The order of the lines is kept, so two results can be compared frame by frame and index k is
  // the k-th frame.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

// The fixture gives each test its own music.wav. The tests name it relative to the directory the
// program is run in, and read the results back through `dir`.
class Records : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    writeMusic(path("music.wav"));
  }

  // Runs the program and expects it to succeed.
  void ok(const std::vector<std::string> &arguments) {
    // A failed ASSERT leaves only this function, not the test that called it, so a test goes on
    // after a failed run and its later checks fail as well. The function has to return void for
    // ASSERT_EQ to compile.
    const ProgramRun run = preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Every call writes the same hashes.txt, so the text is read back before the next run can
  // replace it. The run itself goes through ok() because ASSERT cannot be used in a function that
  // returns a string.
  std::string hashesOf(const std::vector<std::string> &arguments) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--null", "-q", "--hashes", path("hashes.txt")});
    ok(all);
    return readFile(dir / "hashes.txt");
  }
};

TEST_F(Records, FramesFromRecordsAreTheFramesFromAudio) {
  struct Case {
    const char *what;
    // Given to analyse and to render from audio alike; the height places the longest bar.
    std::vector<std::string> analysis;
  };
  // The size has to come first in each case: its value is taken below as analysis[1].
  const Case cases[] = {
      {"the defaults", {"--size", "200x600"}},
      {"linear bands, a window set by hand",
       {"--size", "200x90", "--bands", "linear", "--db-floor", "-70", "--db-ceiling", "-10"}},
      {"a broadcast rate and an offset",
       {"--size", "200x600", "--fps", "30000/1001", "--offset", "40"}},
      {"a picture too low for the longest bar", {"--size", "200x90"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // music.vqrec is written anew for each case, so the records drawn below belong to this case's
    // options.
    std::vector<std::string> analyse = {"analyse", "music.wav", "-o", "music.vqrec", "-q"};
    analyse.insert(analyse.end(), c.analysis.begin(), c.analysis.end());
    ok(analyse);
    std::vector<std::string> fromAudio = {"render", "music.wav"};
    fromAudio.insert(fromAudio.end(), c.analysis.begin(), c.analysis.end());
    const std::string audioHashes = hashesOf(fromAudio);
    // Only the size is repeated when drawing from records. The bands, levels, rate and offset must
    // come out of the file, and an option such as --fps is refused beside --records.
    const std::string &size = c.analysis[1];
    const std::string recordHashes =
        hashesOf({"render", "--records", "music.vqrec", "--size", size});
    EXPECT_EQ(recordHashes, audioHashes);
    // Three seconds of changing sound: about 90 frames, and they are not all alike.
    const std::vector<std::string> lines = frameLines(recordHashes);
    // At 30000/1001 fps three seconds are 89.91 frames, so the bound admits 89 as well as 90.
    EXPECT_GE(lines.size(), 89u);
    std::set<std::string> distinct;
    for (const std::string &line : lines) {
      // Only the last column, the hash, is compared. The columns before it hold the frame's time,
      // which would make every line distinct even if all pictures were the same.
      distinct.insert(line.substr(line.rfind(',')));
    }
    // With 90 lines at least 46 different hashes are needed. This keeps the equality above from
    // passing on frames that are all blank.
    EXPECT_GT(distinct.size(), lines.size() / 2);
#ifdef VQ_REPLAY_PATH
    // The replay program, loading the module as a player does, draws them the same.
    const ProgramRun replay = vq::host::testing::runIn(
        dir, VQ_REPLAY_PATH, {"music.vqrec", "--size", size, "--module", VQ_MODULE_PATH});
    ASSERT_EQ(replay.status, 0) << replay.err;
    // The whole text is compared here, header lines included, not only the frame lines.
    EXPECT_EQ(replay.out, recordHashes);
#endif
  }
}

// The hash lines are ffmpeg's framemd5 lines of the lossless output's video, column for column.
TEST_F(Records, HashesAreFfmpegsFramemd5OfTheLosslessOutput) {
  // The expected count is lowest at 25 fps, 3 * 25 = 75 frames, which is the bound used for all
  // three rates.
  for (const char *fps : {"30", "25", "30000/1001"}) {
    SCOPED_TRACE(fps);
    ok({"render", "music.wav", "--size", "96x54", "--fps", fps, "-o", "out.nut", "-q", "--hashes",
        "hashes.txt"});
    // The quotes keep a directory name with spaces in one piece, -y lets the later rates overwrite
    // ffmpeg.txt, and -map 0:v leaves out any sound in the file.
    const std::string command = "ffmpeg -v error -y -i '" + path("out.nut") +
                                "' -map 0:v -f framemd5 '" + path("ffmpeg.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> ours = frameLines(readFile(dir / "hashes.txt"));
    // Header lines are dropped on both sides, so only what is said of each frame has to agree.
    EXPECT_EQ(ours, frameLines(readFile(dir / "ffmpeg.txt")));
    EXPECT_GE(ours.size(), 75u);
  }
}

TEST_F(Records, PitchAndOutputDoNotChangeTheHashes) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  const std::vector<std::string> base = {"render", "--records", "music.vqrec", "--size", "120x80"};
  const std::string plain = hashesOf(base);
  // Both pitches are wider than the 120 pixels of a row, one by a single pixel. If the padding at
  // the end of a row were hashed, or rows were read as if packed, the hashes would differ from the
  // plain ones.
  for (const char *pitch : {"121", "157"}) {
    std::vector<std::string> wider = base;
    wider.insert(wider.end(), {"--pitch", pitch});
    EXPECT_EQ(hashesOf(wider), plain) << "pitch " << pitch;
  }
  // Frames drawn for a frame folder are hashed the same as those drawn for nothing.
  ok({"render", "--records", "music.vqrec", "--size", "120x80", "-o", "frames/", "-q", "--hashes",
      "folder.txt"});
  EXPECT_EQ(readFile(dir / "folder.txt"), plain);
}

TEST_F(Records, SettingsAtLoadsEachProfileBeforeItsFrame) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  writeFile(dir / "enhance.ini", "[Velquorandine]\nEnhance=1\n");
  writeFile(dir / "coloured.ini", "[Velquorandine]\nColouredHighs=1\n");
  const std::vector<std::string> base = {"render", "--records", "music.vqrec", "--size", "160x100"};
  // Runs the base command with more options, passed on in the order given, which the check of
  // swapped --settings-at options below depends on.
  const auto with = [&](const std::vector<std::string> &more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return frameLines(hashesOf(all));
  };
  const std::vector<std::string> plain = with({});
  // The later frame is given first on purpose: a program that took the changes in command-line
  // order would not have the frame 12 profile loaded in time.
  const std::vector<std::string> changed =
      with({"--settings-at", "30=enhance.ini", "--settings-at", "12=coloured.ini"});
  // Fatal, since the loop below indexes both lists with the same k.
  ASSERT_EQ(changed.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    // Frames 0 to 11 come before the first change and must be untouched. Frame 12 must already
    // differ, so a profile loaded one frame late fails here, as does one loaded early at frame 11.
    if (k < 12) {
      EXPECT_EQ(changed[k], plain[k]);
    } else {
      EXPECT_NE(changed[k], plain[k]);
    }
  }
  // Ordered by frame, whatever the order given; at frame 0, a profile is --profile.
  EXPECT_EQ(with({"--settings-at", "12=coloured.ini", "--settings-at", "30=enhance.ini"}), changed);
  EXPECT_EQ(with({"--settings-at", "0=enhance.ini"}), with({"--profile", "enhance.ini"}));
}

// A profile that changes the colours midway draws them from its frame on: each frame from there
// is the frame of a render that had the profile from the start (the peak markers, white, do not
// depend on the colours), each frame before it the plain render's.
TEST_F(Records, SettingsAtDrawsNewColoursFromItsFrame) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q", "--size", "160x100"});
  struct Case {
    const char *profile;
    std::vector<std::string> source; // what is rendered, and how
  };
  const std::vector<std::string> records = {"render", "--records", "music.vqrec", "--size",
                                            "160x100"};
  // Drawn at half the picture's size and scaled up.
  const std::vector<std::string> scaled = {"render",  "music.wav", "--size",
                                           "320x200", "--scale",   "2"};
  const Case cases[] = {
      {"MinHue=4\n", records},        {"MaxHue=1.5\n", records}, {"Brightness=0.4\n", records},
      {"Saturation=0.25\n", records}, {"Inverted=0\n", records}, {"MinHue=3\nMaxHue=5\n", records},
      {"MinHue=4\n", scaled},
  };
  constexpr size_t kChange = 30;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.source[1]);
    writeFile(dir / "colours.ini", std::string("[Velquorandine]\n") + c.profile);
    const auto with = [&](const std::vector<std::string> &more) {
      std::vector<std::string> all = c.source;
      all.insert(all.end(), more.begin(), more.end());
      return frameLines(hashesOf(all));
    };
    const std::vector<std::string> plain = with({});
    const std::vector<std::string> fromStart = with({"--profile", "colours.ini"});
    const std::vector<std::string> midway =
        with({"--settings-at", std::to_string(kChange) + "=colours.ini"});
    ASSERT_EQ(midway.size(), plain.size());
    ASSERT_EQ(fromStart.size(), plain.size());
    ASSERT_GT(plain.size(), kChange + 10);
    for (size_t k = 0; k < plain.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      EXPECT_EQ(midway[k], k < kChange ? plain[k] : fromStart[k]);
    }
    EXPECT_NE(fromStart[kChange], plain[kChange]) << "the profile changes nothing drawn";
#ifdef VQ_REPLAY_PATH
    if (c.source[1] == "--records") {
      // The replay program, loading the module as a player does, shows them from there too.
      const ProgramRun replay =
          vq::host::testing::runIn(dir, VQ_REPLAY_PATH,
                                   {"music.vqrec", "--size", "160x100", "--module", VQ_MODULE_PATH,
                                    "--settings-at", std::to_string(kChange) + "=colours.ini"});
      ASSERT_EQ(replay.status, 0) << replay.err;
      EXPECT_EQ(frameLines(replay.out), midway);
    }
#endif
  }
}

TEST_F(Records, AnalyseRecordsTheSourceAndTheAnalysis) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q", "--size", "300x100", "--fps", "25",
      "--bands", "linear", "--db-floor", "-66", "--db-ceiling", "-6", "--offset", "-20"});
  std::FILE *stream = vq::records::openRecordFile(path("music.vqrec"));
  // The reader takes its bytes from `stream`, so the stream stays open until the last next() and
  // is closed by the test at the end.
  vq::records::RecordReader reader(path("music.vqrec"),
                                   vq::records::readFrom(stream, "music.vqrec"));
  const vq::records::RecordHeader &header = reader.header();
  EXPECT_EQ(header.sourceName, "music.wav");
  // Samples are counted per channel: 132300 for this stereo file, not 264600.
  EXPECT_EQ(header.sourceSamples, 3u * kRate);
  EXPECT_EQ(header.sourceRate, static_cast<uint32_t>(kRate));
  EXPECT_EQ(header.fpsNumerator, 25u);
  EXPECT_EQ(header.fpsDenominator, 1u);
  EXPECT_EQ(header.frameCount, 75u);
  EXPECT_EQ(header.bands, vq::records::Bands::Linear);
  // Exact comparison is sound here because whole numbers like -66 have an exact double value.
  EXPECT_EQ(header.floorDb, -66.0);
  EXPECT_EQ(header.ceilingDb, -6.0);
  EXPECT_EQ(header.offsetMs, -20.0);
  EXPECT_EQ(header.longestBar, 255u); // both levels by hand: the player's 0 .. 255
  std::array<uint8_t, VQ_ANALYSIS_RECORD_SIZE> record{};
  uint64_t frames = 0;
  // Counting the records really read checks the stored frames themselves, not only the count the
  // header claims.
  while (reader.next(record)) {
    ++frames;
  }
  EXPECT_EQ(frames, 75u);
  std::fclose(stream);
}

// Records drawn at a height that cuts their longest bars, or given a sound that is not the one
// they were analysed from, still render, but with a warning that names what differs; where all
// fits, nothing is said.
TEST_F(Records, RecordsThatDoNotFitTheirUseAreWarnedAbout) {
  ok({"analyse", "music.wav", "-o", "tall.vqrec", "--size", "64x400", "--fps", "10", "-q"});
  // One second of another song, and music.wav under another name.
  vq::host::testing::writeWav(path("short.wav"), kRate, {vq::host::testing::Channel(kRate, 0.1F)});
  fs::copy_file(dir / "music.wav", dir / "renamed.wav");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> said; // in the warning; none: no warning at all
  };
  const Case cases[] = {
      {{"--size", "64x400"}, {}},
      {{"--size", "64x600"}, {}},
      {{"--size", "64x200"},
       {"tall.vqrec was analysed for a picture 400 rows high", "bars up to 200 rows",
        "drawn 200 rows high", "longer than 100 rows are cut flat"}},
      {{"music.wav", "--size", "64x400"}, {}},
      {{"short.wav", "--size", "64x400"},
       {"the sound short.wav is not the one tall.vqrec was analysed from (music.wav, 3.0 s)",
        "its name is short.wav, not music.wav", "it lasts 1.0 s, not 3.0 s"}},
      {{"renamed.wav", "--size", "64x400"}, {"its name is renamed.wav, not music.wav"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"render", "--records", "tall.vqrec", "-o", "out.nut"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    const ProgramRun run = preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning:") != std::string::npos, !c.said.empty()) << run.err;
    for (const std::string &part : c.said) {
      EXPECT_NE(run.err.find(part), std::string::npos) << "missing '" << part << "' in " << run.err;
    }
    if (c.options.front() == "renamed.wav") {
      EXPECT_EQ(run.err.find("it lasts"), std::string::npos) << run.err;
    }
  }
}

// A record file holds the name of the sound it was made from, which anyone may have chosen: an
// escape sequence in it (one that clears the screen, one that retitles the window, a line end
// that starts a line of its own) reaches the terminal escaped, in render's description of the
// records, in its warning that they are not of the sound given, and in the replay program's
// errors about a record file of such a name.
TEST_F(Records, OutsideTextInRecordsIsShownEscaped) {
  const std::string raw = "song\x1b[2J\x1b]0;owned\x07\nb.wav";
  const std::string shown = "song\\x1b[2J\\x1b]0;owned\\x07\\nb.wav";
  fs::copy_file(dir / "music.wav", dir / raw);
  ok({"analyse", raw, "-o", "named.vqrec", "-q"});
  const std::string good = readFile(dir / "named.vqrec");
  writeFile(dir / ("cut" + raw + ".vqrec"), good.substr(0, good.size() - 100));
  struct Case {
    const char *what;
    std::string program;
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
    {"render's description",
     VQ_PREVIEW_PATH,
     {"render", "--records", "named.vqrec", "--null", "--size", "64x32"},
     "the records of " + shown + " ("},
    {"render's warning of another sound",
     VQ_PREVIEW_PATH,
     {"render", "--records", "named.vqrec", "music.wav", "--null", "--size", "64x32"},
     "(" + shown + ", 3.0 s): its name is music.wav, not " + shown},
#if defined(VQ_REPLAY_PATH)
    {"the replay program's error",
     VQ_REPLAY_PATH,
     {"--module", VQ_MODULE_PATH, "cut" + raw + ".vqrec", "--size", "8x8"},
     "cut" + shown + ".vqrec: truncated at frame"},
#endif
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = vq::host::testing::runIn(dir, c.program, c.arguments);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    for (const char control : {'\x1b', '\x07'}) {
      EXPECT_EQ(run.err.find(control), std::string::npos) << run.err;
    }
  }
}

TEST_F(Records, UnusableRecordsAndOptionsAreRefusedBeforeAnythingIsWritten) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  const std::string good = readFile(dir / "music.vqrec");
  writeFile(dir / "cut.vqrec", good.substr(0, good.size() / 2));
  std::string newer = good;
  // Only this byte changes, so the refusal can come from nothing but the version, and the message
  // must name the 2 written here.
  newer[8] = 2; // the version
  writeFile(dir / "newer.vqrec", newer);
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here. The program therefore has to refuse it without waiting, or this test would hang.
  ASSERT_EQ(mkfifo(path("fifo.vqrec").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.vqrec");
  // This profile exists so that the case with frame 5000 fails for its frame number and not for a
  // missing file.
  writeFile(dir / "p.ini", "[Velquorandine]\n");

  struct Case {
    const char *what;
    std::vector<std::string> arguments; // after "render"
    // In these cases 1 goes with a record file that cannot be used and 2 with a command line that
    // cannot be carried out, a missing profile included.
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"a cut file", {"--records", "cut.vqrec"}, 1, "cut.vqrec: truncated at frame "},
      {"a newer version", {"--records", "newer.vqrec"}, 1, "version 2 of the record format"},
      {"a FIFO", {"--records", "fifo.vqrec"}, 1, "not a regular file"},
      {"a folder", {"--records", "folder.vqrec"}, 1, "not a regular file"},
      {"no such file", {"--records", "none.vqrec"}, 1, "no such file"},
      {"an analysis option", {"--records", "music.vqrec", "--fps", "25"}, 2, "--fps: the records"},
      {"a change beyond the last frame",
       {"--records", "music.vqrec", "--settings-at", "5000=p.ini"},
       2,
       "numbered from 0"},
      {"a change without a frame",
       {"--records", "music.vqrec", "--settings-at", "p.ini"},
       2,
       "--settings-at: "},
      {"a missing profile",
       {"--records", "music.vqrec", "--settings-at", "3=none.ini"},
       2,
       "'none.ini' is not a file"},
      {"hashes of a picture",
       {"music.wav", "--hashes", "h.txt", "-o", "one.png"},
       2,
       "--hashes: a .png"},
      {"hashes over the output",
       {"--records", "music.vqrec", "--hashes", "out.nut"},
       2,
       "is the output of -o too"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"render"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The picture case brings its own -o one.png. All others get -o out.nut, which is also what
    // makes `--hashes out.nut` clash with the output.
    if (std::string(c.what) != "hashes of a picture") {
      arguments.insert(arguments.end(), {"-o", "out.nut"});
    }
    const ProgramRun run = preview(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Both names are checked after every case. The directory is shared by the whole loop, so a
    // file left by one case would fail the following ones too.
    EXPECT_FALSE(fs::exists(dir / "out.nut"));
    EXPECT_FALSE(fs::exists(dir / "one.png"));
  }
}

// --hashes may not be a file of the frame folder's pattern: neither a frame the render writes
// nor one it does not reach, under any name of the folder. Nothing of the render is left.
TEST_F(Records, HashesIntoTheFramesOfTheFrameFolderAreRefused) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  fs::create_directory(dir / "fr");
  fs::create_directory_symlink("fr", dir / "alias");
  struct Case {
    const char *what;
    std::string output; // -o
    std::string hashes; // --hashes
  };
  const Case cases[] = {
      {"a frame the render writes", "fr/", "fr/frame_000003.png"},
      {"a frame beyond the last", "fr/", "fr/frame_999999.png"},
      {"the folder by another spelling", "fr", "./fr/../fr/frame_000000.png"},
      {"the folder through a link", "fr/", "alias/frame_000001.png"},
      {"a folder the render creates", "new/", "new/frame_000002.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = preview({"render", "--records", "music.vqrec", "--size", "32x24", "-o",
                                    c.output, "-q", "--hashes", c.hashes});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--hashes: '" + c.hashes + "'"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(dir / "fr"));
    EXPECT_FALSE(fs::exists(dir / "new"));
  }
  // A name outside the pattern in the same folder is the user's choice.
  ok({"render", "--records", "music.vqrec", "--size", "32x24", "-o", "fr/", "-q", "--hashes",
      "fr/hashes.txt"});
  EXPECT_TRUE(fs::is_regular_file(dir / "fr" / "frame_000003.png"));
  EXPECT_EQ(frameLines(readFile(dir / "fr" / "hashes.txt")).size(),
            static_cast<size_t>(
                std::distance(fs::directory_iterator(dir / "fr"), fs::directory_iterator())) -
                1);
}

// SIGTERM in the middle of the records: the part file goes, an earlier file of the name stays.
TEST_F(Records, StoppedAnalyseLeavesTheEarlierFileAndNoPart) {
  vq::host::testing::writeWav(path("long.wav"), 8000,
                              {vq::host::testing::Channel(600 * 8000, 0.25F)});
  writeFile(dir / "long.vqrec", "earlier");
  std::string error;
  const pid_t child =
      vq::host::testing::spawnIn(dir, VQ_PREVIEW_PATH, {"analyse", "long.wav", "-o", "long.vqrec"},
                                 dir / "out.txt", dir / "err.txt", error);
  ASSERT_GT(child, 0) << error;
  // Under way once the header is in the temporary file beside the output (.long.XXXXXX.vqrec).
  const auto written = [&] {
    for (const auto &entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      std::error_code ignored;
      if (name.rfind(".long.", 0) == 0 && fs::file_size(entry.path(), ignored) > 0) {
        return true;
      }
    }
    return false;
  };
  for (int i = 0; i < 6000 && !written(); ++i) {
    usleep(10000);
  }
  ASSERT_TRUE(written());
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::string err = readFile(dir / "err.txt");
  // Messages are wrapped to 80 columns: the lines joined again.
  for (size_t at = err.find("\n  "); at != std::string::npos; at = err.find("\n  ", at)) {
    err.replace(at, 3, " ");
  }
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << err;
  EXPECT_NE(err.find("removed the unfinished long.vqrec"), std::string::npos) << err;
  EXPECT_EQ(readFile(dir / "long.vqrec"), "earlier");
  for (const auto &entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().filename().string().rfind(".long.", 0), 0u) << entry.path();
  }
}

// Under the file size limit the hashes and the records end with the words every output uses for
// it, and leave no part file.
TEST_F(Records, FileSizeLimitIsNamedForHashesAndRecords) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  const std::vector<std::vector<std::string>> commands = {
      {"render", "--records", "music.vqrec", "--null", "-q", "--size", "64x48", "--hashes",
       "h.txt"},
      {"analyse", "music.wav", "-o", "again.vqrec", "-q"},
  };
  for (const std::vector<std::string> &arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    std::string command = "ulimit -f 1; exec '" + std::string(VQ_PREVIEW_PATH) + "'"; // 512 bytes
    for (const std::string &argument : arguments) {
      command += " '" + argument + "'";
    }
    const ProgramRun run = vq::host::testing::runIn(dir, "sh", {"-c", command});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the file size limit of 512 bytes (ulimit -f) was reached"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "h.txt"));
    EXPECT_FALSE(fs::exists(dir / "again.vqrec"));
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
      EXPECT_FALSE(vq::safefile::isTemporaryName(entry.path().filename().string())) << entry.path();
    }
  }
}

#ifdef VQ_REPLAY_PATH
TEST_F(Records, ReplayProgramRefusesWhatItCannotDraw) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  const std::string good = readFile(dir / "music.vqrec");
  writeFile(dir / "cut.vqrec", good.substr(0, good.size() - 100));
  writeFile(dir / "p.ini", "[Velquorandine]\n");
  writeFile(dir / "big.ini", "[Velquorandine]\n");
  fs::resize_file(dir / "big.ini", 300'000'000); // none of it on the disk
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"no size", {"music.vqrec"}, 2, "--size: give the frame size"},
      {"no records", {"--size", "8x8"}, 2, "name the record file"},
      {"a size of no pixels", {"music.vqrec", "--size", "0x8"}, 2, "not a number of pixels"},
      {"a size without x", {"music.vqrec", "--size", "64"}, 2, "not WIDTHxHEIGHT"},
      {"a pitch under the width",
       {"music.vqrec", "--size", "64x8", "--pitch", "63"},
       2,
       "less than the width"},
      {"an unknown option", {"music.vqrec", "--size", "8x8", "--fast"}, 2, "no such option"},
      {"a value missing", {"music.vqrec", "--size"}, 2, "--size: needs a value"},
      {"a change beyond the last frame",
       {"music.vqrec", "--size", "8x8", "--settings-at", "999=p.ini"},
       2,
       "numbered from 0"},
      {"a missing profile",
       {"music.vqrec", "--size", "8x8", "--settings-at", "3=none.ini"},
       2,
       "'none.ini' cannot be read"},
      {"a profile too large for a settings file",
       {"music.vqrec", "--size", "8x8", "--settings-at", "3=big.ini"},
       2,
       "'big.ini' cannot be read: it is 300000000 bytes, more than the 1048576 bytes"},
      {"a cut file", {"cut.vqrec", "--size", "8x8", "-o", "h.txt"}, 1, "truncated at frame "},
      {"a missing module", {"music.vqrec", "--size", "8x8", "--module", "none.so"}, 1, "none.so"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments;
    if (std::string(c.what) != "a missing module") {
      arguments = {"--module", VQ_MODULE_PATH};
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = vq::host::testing::runIn(dir, VQ_REPLAY_PATH, arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The lines of a file cut short are not left to pass for a shorter recording.
  EXPECT_FALSE(fs::exists(dir / "h.txt"));
}
// The replay program's -o never destroys what the replay reads or what is not a file of its own:
// its record file, module and profile under other names, a device node (with a replay that then
// fails), the target of another user's link in a shared folder; under the file size limit it
// says so and leaves the earlier file. Each refusal comes before anything is written.
TEST_F(Records, ReplayOutputNeverDestroysWhatItReads) {
  ok({"analyse", "music.wav", "-o", "music.vqrec", "-q"});
  const std::string good = readFile(dir / "music.vqrec");
  const bool root = geteuid() == 0;
  // Each case in a folder of its own, with every file the cases use.
  int made = 0;
  const auto prepare = [&]() {
    const fs::path folder = dir / ("case-" + std::to_string(made++));
    fs::create_directory(folder);
    writeFile(folder / "music.vqrec", good);
    writeFile(folder / "cut.vqrec", good.substr(0, good.size() - 100));
    EXPECT_EQ(link((folder / "music.vqrec").c_str(), (folder / "hard.vqrec").c_str()), 0);
    fs::copy_file(VQ_MODULE_PATH, folder / "module.so");
    writeFile(folder / "p.ini", "[Velquorandine]\nMinHue=4\n");
    writeFile(folder / "hashes.txt", "earlier");
    if (root) {
      EXPECT_EQ(mknod((folder / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
      // A folder everyone may write, with the sticky bit, and nobody's link in it to our file.
      fs::create_directory(folder / "shared");
      EXPECT_EQ(chmod((folder / "shared").c_str(), 01777), 0);
      writeFile(folder / "victim.txt", "keep");
      EXPECT_EQ(symlink("../victim.txt", (folder / "shared" / "out.txt").c_str()), 0);
      EXPECT_EQ(lchown((folder / "shared" / "out.txt").c_str(), 65534, 65534), 0);
    }
    return folder;
  };
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    int status;
    const char *message;
    const char *kept; // the file that must be as it was
    bool needsRoot;
  };
  const std::string replay = VQ_REPLAY_PATH;
  const Case cases[] = {
      {"its record file",
       {"music.vqrec", "-o", "./music.vqrec"},
       2,
       "is the input 'music.vqrec'",
       "music.vqrec",
       false},
      {"its record file through a hard link",
       {"music.vqrec", "-o", "hard.vqrec"},
       2,
       "is the input",
       "music.vqrec",
       false},
      {"the module it loaded",
       {"music.vqrec", "--module", "module.so", "-o", "module.so"},
       2,
       "is the input",
       "module.so",
       false},
      {"its profile",
       {"music.vqrec", "--settings-at", "3=p.ini", "-o", "./p.ini"},
       2,
       "is the input",
       "p.ini",
       false},
      {"a device node, with a replay that fails",
       {"cut.vqrec", "-o", "device"},
       2,
       "not a regular file",
       "device",
       true},
      {"another user's link in a shared folder",
       {"music.vqrec", "-o", "shared/out.txt"},
       2,
       "not followed",
       "victim.txt",
       true},
      {"the file size limit",
       {"music.vqrec", "-o", "hashes.txt"},
       1,
       "the file size limit of 512 bytes (ulimit -f) was reached",
       "hashes.txt",
       false},
  };
  for (const int protection : {0, 1}) {
    const vq::testing::ProtectedSymlinks setting(protection);
    for (const Case &c : cases) {
      SCOPED_TRACE(
          std::string(c.what) +
          (setting.set() ? " (fs.protected_symlinks " + std::to_string(protection) + ")" : ""));
      if (c.needsRoot && !root) {
        continue; // a device node, and another user's link, take the super-user to make
      }
      const fs::path folder = prepare();
      struct stat before {};
      ASSERT_EQ(lstat((folder / c.kept).c_str(), &before), 0);
      const std::string content = S_ISREG(before.st_mode) ? readFile(folder / c.kept) : "";
      std::string command = "exec";
      for (const std::string &argument :
           std::vector<std::string>{replay, "--module", VQ_MODULE_PATH, "--size", "8x8"}) {
        command += " '" + argument + "'";
      }
      for (const std::string &argument : c.arguments) {
        command += " '" + argument + "'";
      }
      if (std::string(c.what) == "the file size limit") {
        command = "ulimit -f 1; " + command; // 512-byte blocks
      }
      const ProgramRun run = vq::host::testing::runIn(folder, "sh", {"-c", command});
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      struct stat after {};
      if (lstat((folder / c.kept).c_str(), &after) != 0) {
        ADD_FAILURE() << c.kept << " is gone";
        continue;
      }
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      if (S_ISREG(before.st_mode)) {
        EXPECT_EQ(readFile(folder / c.kept), content) << c.kept;
      }
      for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(vq::safefile::isTemporaryName(entry.path().filename().string()))
            << entry.path();
      }
    }
  }
}
#endif

} // namespace
