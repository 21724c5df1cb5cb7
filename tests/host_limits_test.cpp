// The preview host under the limits of its process, end to end through the built program:
// too little address space, too few threads for the user, too many processors asked for. Each
// render ends with status 1 and a message that names what it could not have (memory, a
// thread), never by a signal or an abort, and leaves neither the output nor a temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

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
      if (name != "in.wav" && name != ".run-stdout" && name != ".run-stderr") {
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

// Too little address space for a 1080p video: refused before the encoders start, or ended when
// an allocation of theirs or ours fails, whichever comes first at each limit.
TEST_F(Limits, TooLittleAddressSpaceEndsTheRenderWithAMessage) {
  struct Case {
    const char *limit; // bytes of address space
    const char *output;
  };
  const Case cases[] = {
      {"1000000000", "c.mp4"}, {"1500000000", "c.mp4"}, {"2000000000", "c.mp4"},
      {"1000000000", "c.webm"}, {"1500000000", "c.webm"}, {"600000000", "c.mov"},
      {"400000000", "frames/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.output) + " under --as=" + c.limit);
    const ProgramRun run =
        runIn(dir, "prlimit", {std::string("--as=") + c.limit, VQ_PREVIEW_PATH, "render",
                               "in.wav", "-o", c.output, "--size", "1920x1080", "-q"});
    expectClearEnd(run, {"memory", "a thread"});
    fs::remove_all(dir / "frames");
  }
}

// Too few processes for the user (threads count as processes): run as a user id of its own,
// which no other process has, so that the limit is the program's alone. The limit meets a
// different thread at each value: the analysis, the writers, the encoders' own.
TEST_F(Limits, TooFewThreadsEndTheRenderWithAMessage) {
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
      const ProgramRun run =
          runIn(dir, "setpriv",
                {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", "prlimit",
                 "--nproc=" + std::to_string(processes), VQ_PREVIEW_PATH, "render", "in.wav",
                 "-o", output, "--size", "640x360", "-q"});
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

} // namespace
} // namespace vq::host::testing
