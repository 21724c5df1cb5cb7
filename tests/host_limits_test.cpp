// The preview host under the limits of its process, end to end through the built program:
// too little address space, too few threads for the user, too many processors asked for. Each
// render ends with status 1 and a message that names what it could not have (memory, a
// thread), never by a signal or an abort, and leaves neither the output nor a temporary file.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/processors.h"
#include "host/output/video_memory.h"
#include "playerkit/host_error.h"
#include "tests/support/child_process.h"
#include "tests/support/host.h"

namespace vq::host::testing {
namespace {

constexpr int32_t kRate = 44100;

class Limits : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    if (runIn(dir, "prlimit", {"--version"}).status != 0) {
      GTEST_SKIP() << "prlimit is needed (Debian package: util-linux)";
    }
    // Four seconds of a chord, enough frames for every encoder to be busy.
    const auto count = static_cast<size_t>(4 * kRate);
    Channel left(count);
    Channel right(count);
    for (size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      left[i] = static_cast<float>(0.3 * std::sin(2 * 3.14159265358979 * 220.0 * t));
      right[i] = static_cast<float>(0.3 * std::sin(2 * 3.14159265358979 * 1760.0 * t));
    }
    writeWav(path("in.wav"), kRate, {left, right});
  }

  // What a render left in the folder besides its input.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "in.wav" && name != "short.wav" && name != ".run-stdout" &&
          name != ".run-stderr") {
        names.push_back(name);
      }
    }
    return names;
  }

  // Expects the ending of a render that could not have one of `what` ("memory", "thread"; a
  // thread's stack is memory too).
  void expectClearEnd(const ProgramRun &run, const std::vector<std::string> &what) {
    EXPECT_EQ(run.status, 1) << "-1 is a signal; " << run.err;
    EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
    EXPECT_TRUE(std::any_of(what.begin(), what.end(), [&](const std::string &word) {
      return run.err.find(word) != std::string::npos;
    })) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Resource temporarily unavailable\n"), std::string::npos) << run.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << run.err;
  }
};

// AddressSanitizer reserves terabytes of address space for its shadow memory and starts threads
// of its own, so a program built with it cannot run under an address-space or a thread limit at
// all: these cases run in the plain builds only.
#if defined(__SANITIZE_ADDRESS__)
#define VQ_SKIP_UNDER_ASAN() GTEST_SKIP() << "AddressSanitizer cannot run under these limits"
#else
#define VQ_SKIP_UNDER_ASAN() static_cast<void>(0)
#endif

// Too little address space for a 1080p video: refused before the encoders start, or ended when
// an allocation of theirs or ours fails, whichever comes first at each limit. A limit that is
// enough gives the whole file; the lowest of each output is not enough.
TEST_F(Limits, TooLittleAddressSpaceEndsTheRenderWithAMessage) {
  VQ_SKIP_UNDER_ASAN();
  writeWav(path("short.wav"), kRate, {Channel(kRate / 2, 0.25F), Channel(kRate / 2, -0.25F)});
  struct Case {
    const char *output;
    std::vector<const char *> limits; // bytes of address space, the lowest first
  };
  const Case cases[] = {
      {"c.mp4", {"1000000000", "1500000000", "2000000000"}},
      {"c.webm", {"1000000000", "1500000000", "2500000000"}},
      {"c.mov", {"600000000", "1000000000"}},
      // A frame folder's need grows with the writer threads, one per processor: 230 MB is too
      // little at any count (the program's libraries take about 200), 400 MB enough at some.
      {"frames/", {"230000000", "400000000"}},
  };
  for (const Case &c : cases) {
    for (const char *limit : c.limits) {
      SCOPED_TRACE(std::string(c.output) + " under --as=" + limit);
      const ProgramRun run = runIn(dir, "prlimit",
                                   {std::string("--as=") + limit, VQ_PREVIEW_PATH, "render",
                                    "short.wav", "-o", c.output, "--size", "1920x1080", "-q"});
      if (run.status == 0 && limit != c.limits.front()) {
        EXPECT_TRUE(fs::exists(dir / c.output));
        fs::remove_all(dir / c.output);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        continue;
      }
      expectClearEnd(run, {"memory", "a thread"});
      fs::remove_all(dir / "frames");
    }
  }
}

// A video that needs more memory than the process may have is refused before its file is
// made, naming the memory it takes, the limit, and what lowers it.
TEST_F(Limits, AVideoBeyondTheMemoryRoomIsRefusedUpFront) {
  VQ_SKIP_UNDER_ASAN();
  struct Case {
    const char *size;
    const char *output;
    const char *limit;
  };
  const Case cases[] = {
      {"8192x4320", "c.webm", "4000000000"},
      {"8192x4320", "c.mp4", "6000000000"},
      {"1920x1080", "c.mp4", "900000000"},
      {"8192x4320", "c.mov", "1500000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.output) + " at " + c.size + " under --as=" + c.limit);
    const ProgramRun run = runIn(dir, "prlimit",
                                 {std::string("--as=") + c.limit, VQ_PREVIEW_PATH, "render",
                                  "in.wav", "-o", c.output, "--size", c.size, "-q"});
    expectClearEnd(run, {"not enough memory for a " + std::string(c.size)});
    EXPECT_NE(run.err.find("its address-space limit"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a smaller --size needs less"), std::string::npos) << run.err;
  }
}

// Too few processes for the user (threads count as processes): run as a user id of its own,
// which no other process has, so that the limit is the program's alone. The limit meets a
// different thread at each value: the analysis, the writers, the encoders' own.
TEST_F(Limits, TooFewThreadsEndTheRenderWithAMessage) {
  VQ_SKIP_UNDER_ASAN();
  if (geteuid() != 0) {
    GTEST_SKIP() << "a limit on the user's processes needs a user of the test's own, which "
                    "only root can switch to";
  }
  if (runIn(dir, "setpriv", {"--version"}).status != 0) {
    GTEST_SKIP() << "setpriv is needed (Debian package: util-linux)";
  }
  const std::string uid = std::to_string(40000 + getpid() % 20000);
  ASSERT_EQ(chown(dir.c_str(), static_cast<uid_t>(std::stoi(uid)), 0), 0);
  const std::vector<std::string> outputs = {"c.mp4", "c.webm", "c.mov", "frames/"};
  for (const std::string &output : outputs) {
    int failed = 0;
    for (const int processes : {1, 2, 3, 4, 6, 8}) {
      SCOPED_TRACE(output + " with --nproc=" + std::to_string(processes));
      const ProgramRun run = runIn(dir, "setpriv",
                                   {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "prlimit",
                                    "--nproc=" + std::to_string(processes), VQ_PREVIEW_PATH,
                                    "render", "in.wav", "-o", output, "--size", "640x360", "-q"});
      if (run.status == 0) {
        // Enough threads at this limit for this output: a whole file, nothing else.
        fs::remove_all(dir / output);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        continue;
      }
      ++failed;
      expectClearEnd(run, {"a thread"});
      fs::remove_all(dir / "frames");
    }
    EXPECT_GT(failed, 0) << output << ": no limit met a thread";
  }
}

// --threads takes 1 to 256 processors; a render with one writes the same frames as with many.
TEST_F(Limits, ThreadsOptionTakesAWholeNumberOfProcessors) {
  for (const char *bad : {"0", "257", "x", "2.5", ""}) {
    SCOPED_TRACE(bad);
    const ProgramRun run =
        preview({"render", "in.wav", "-o", "frames/", "--size", "64x32", "--threads", bad});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--threads: must be a whole number 1 to 256"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "frames"));
  }
  std::vector<std::string> hashes;
  for (const char *threads : {"1", "7"}) {
    const ProgramRun run = preview({"render", "in.wav", "--null", "--size", "64x32", "-q",
                                    "--threads", threads, "--hashes", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    hashes.push_back(run.out);
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

// The plan of a video's memory at every size, format and processor count: within the room it
// is given, VP9 runs only as far as they stay within half as much again as one encoder, fewer
// threads where the room is tight, and a refusal naming --size where even one thread does not fit.
TEST(VideoMemory, EveryPlanKeepsWithinItsRoom) {
  constexpr size_t kGB = size_t{1} << 30;
  const MemoryRoom rooms[] = {{2 * kGB, "a small room", false},
                              {12 * kGB, "half a machine", false},
                              {6 * kGB, "an address space", true}};
  const std::pair<int32_t, int32_t> sizes[] = {
      {320, 180}, {1280, 720}, {1920, 1080}, {3840, 2160}, {8192, 4320}};
  const VideoFormat formats[] = {VideoFormat::Mp4, VideoFormat::Webm, VideoFormat::Mov,
                                 VideoFormat::Nut};
  int refused = 0;
  for (const MemoryRoom &room : rooms) {
    for (const auto &[width, height] : sizes) {
      for (const VideoFormat format : formats) {
        for (const bool alpha : {false, true}) {
          for (const int32_t cores : {1, 2, 15, 64}) {
            VideoStream stream;
            stream.format = format;
            stream.width = width;
            stream.height = height;
            stream.alpha = alpha && keepsAlpha(format);
            SCOPED_TRACE(room.what + ", " + std::to_string(width) + "x" + std::to_string(height) +
                         " " + formatChoice(format).video +
                         (stream.alpha ? " with alpha, " : ", ") + std::to_string(cores) +
                         " cores");
            try {
              const VideoPlan plan = planVideo(stream, cores, room, ".x");
              EXPECT_LE(plan.bytes, room.bytes);
              EXPECT_GE(plan.runs, 1);
              EXPECT_LE(plan.runs * plan.encoderThreads, cores);
              EXPECT_LE(plan.converters, cores);
              if (format != VideoFormat::Webm) {
                EXPECT_EQ(plan.runs, 1);
              }
              if (plan.runs == 1) {
                // One encoder holds no run's frames: one frame per converter and a few more.
                EXPECT_LE(plan.frames, static_cast<size_t>(plan.converters) + 3);
              }
            } catch (const HostError &error) {
              ++refused;
              const std::string message = error.what();
              EXPECT_NE(message.find("not enough memory for a " + std::to_string(width)),
                        std::string::npos)
                  << message;
              EXPECT_NE(message.find(room.what), std::string::npos) << message;
              EXPECT_NE(message.find("--threads 1"), std::string::npos) << message;
              EXPECT_NE(message.find("--size"), std::string::npos) << message;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(refused, 0); // 8192x4320 in 2 GB
  // libvpx's realtime deadline keeps no look-ahead: its plan takes less than good's for the same
  // stream, and its runs are still decided by the same rule (one encoder on few processors).
  for (const auto &[width, height] : sizes) {
    for (const bool alpha : {false, true}) {
      for (const int32_t cores : {1, 2, 15, 64}) {
        VideoStream realtime;
        realtime.format = VideoFormat::Webm;
        realtime.width = width;
        realtime.height = height;
        realtime.alpha = alpha;
        realtime.encoder.vp9Deadline = Vp9Deadline::Realtime;
        VideoStream good = realtime;
        good.encoder.vp9Deadline = Vp9Deadline::Good;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                     (alpha ? " with alpha, " : ", ") + std::to_string(cores) + " cores");
        const VideoPlan fast = planVideo(realtime, cores, rooms[1], ".webm");
        const VideoPlan slow = planVideo(good, cores, rooms[1], ".webm");
        if (fast.runs == slow.runs && fast.encoderThreads == slow.encoderThreads) {
          EXPECT_LT(fast.bytes, slow.bytes);
        }
        if (cores <= 2) {
          EXPECT_EQ(fast.runs, 1);
          EXPECT_EQ(fast.encoderThreads, cores);
        }
      }
    }
  }
  // 720p VP9 on 64 cores: runs side by side, within half as much again as one encoder.
  VideoStream vp9;
  vp9.format = VideoFormat::Webm;
  vp9.width = 1280;
  vp9.height = 720;
  const VideoPlan one = planVideo(vp9, 64, rooms[1], ".webm");
  EXPECT_GT(one.runs, 1);
  VideoStream single = vp9;
  const VideoPlan wide = planVideo(single, 1, rooms[1], ".webm");
  EXPECT_EQ(wide.runs, 1);
  // A room just big enough for fewer threads gets fewer threads, not a refusal.
  VideoStream big = vp9;
  big.format = VideoFormat::Mp4;
  big.width = 3840;
  big.height = 2160;
  const VideoPlan all = planVideo(big, 15, rooms[1], ".mp4");
  const MemoryRoom tight{all.bytes - 1, "a tight room", false};
  const VideoPlan fewer = planVideo(big, 15, tight, ".mp4");
  EXPECT_LT(fewer.encoderThreads, all.encoderThreads);
  EXPECT_LE(fewer.bytes, tight.bytes);
}

// A control group's CPU quota as its files write it, and the processors it leaves.
TEST(Processors, QuotasLimitTheProcessorsOfTheAffinity) {
  EXPECT_EQ(cpuMaxQuota("max 100000"), std::nullopt);
  EXPECT_EQ(cpuMaxQuota("150000 100000"), 1.5);
  EXPECT_EQ(cpuMaxQuota("200000 100000\n"), 2.0);
  EXPECT_EQ(cpuMaxQuota(""), std::nullopt);
  EXPECT_EQ(cpuMaxQuota("0 100000"), std::nullopt);
  EXPECT_EQ(cpuMaxQuota("garbage 100000"), std::nullopt);
  EXPECT_EQ(cfsQuota("-1", "100000"), std::nullopt);
  EXPECT_EQ(cfsQuota("50000", "100000"), 0.5);
  EXPECT_EQ(cfsQuota("300000", "0"), std::nullopt);
  struct Case {
    int32_t affinity;
    std::optional<double> quota;
    int32_t processors;
  };
  const Case cases[] = {
      {15, std::nullopt, 15}, {15, 2.0, 2},         {15, 1.5, 2}, {15, 0.5, 1}, {2, 8.0, 2},
      {0, std::nullopt, 1},   {4, 4.0000000001, 4},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(processorsWithin(c.affinity, c.quota), c.processors)
        << c.affinity << " CPUs, quota " << c.quota.value_or(-1);
  }
}

// The affinity mask counts, as taskset sets it, not the machine's processors.
TEST(Processors, TheAffinityMaskCounts) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  size_t first = 0;
  while (!CPU_ISSET(first, &all)) {
    ++first;
  }
  const vq::testing::ChildEnd end = vq::testing::inChild([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 && usableProcessors() == 1;
  });
  EXPECT_TRUE(end.exited && end.status == 0) << end.describe();
  EXPECT_LE(usableProcessors(), CPU_COUNT(&all));
}

} // namespace
} // namespace vq::host::testing
