// The preview host's common parts: scratch folders (white box), and end to end that videos
// start no other program and that no command leaves a temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playerkit/host_error.h"
#include "playerkit/scratch_folder.h"
#include "tests/support/host.h"

namespace {

namespace fs = std::filesystem;
using namespace vq::host;
using namespace vq::host::testing;

// ---- End to end: temporary files, and no other program ---------------------------------------

// The permission bits of a file or folder, not following a symbolic link.
mode_t permissionsOf(const fs::path &path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info.st_mode & 07777;
}

// The program run with a stand-in ffmpeg (a shell script) first on PATH and its own TMPDIR.
class TemporaryFiles : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(fs::create_directory(dir / "bin"));
    ASSERT_TRUE(fs::create_directory(dir / "tmp"));
  }

  void installFfmpeg(const std::string &body) const {
    const fs::path script = dir / "bin" / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // Runs the program through env(1), which sets PATH and TMPDIR and, if asked, starts it with
  // SIGCHLD ignored, as a parent that ignores it leaves it to its children.
  ProgramRun previewThroughEnv(const std::vector<std::string> &arguments,
                               bool childSignalIgnored) const {
    const char *const path = std::getenv("PATH");
    std::vector<std::string> all;
    if (childSignalIgnored) {
      all.push_back("--ignore-signal=CHLD");
    }
    all.push_back("PATH=" + (dir / "bin").string() +
                  (path != nullptr ? ":" + std::string(path) : ""));
    all.push_back("TMPDIR=" + (dir / "tmp").string());
    all.push_back(VQ_PREVIEW_PATH);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runIn(dir, "env", all);
  }
};

TEST_F(TemporaryFiles, VideosStartNoOtherProgramAndLeaveNothingBehind) {
  // A stand-in ffmpeg first on PATH notes that it ran; no video may start it (or anything
  // else), whether SIGCHLD is ignored or not, and the demo's sound needs no file of its own.
  installFfmpeg("touch '" + path("ffmpeg-ran") + "'\ncat > /dev/null\nexit 1\n");
  for (const char *name : {"out.mp4", "out.mkv", "out.webm", "out.mov", "out.nut"}) {
    for (const bool childSignalIgnored : {false, true}) {
      const ProgramRun run = previewThroughEnv(
          {"demo", "-o", name, "--size", "64x48", "--fps", "5", "-q"}, childSignalIgnored);
      EXPECT_EQ(run.status, 0) << name << ": " << run.err;
      EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
      EXPECT_FALSE(fs::exists(dir / "ffmpeg-ran")) << name;
      EXPECT_TRUE(fs::is_empty(dir / "tmp")) << name;
    }
  }
}

TEST_F(TemporaryFiles, SettingsShowLeavesNothingBehind) {
  std::ofstream(path("mine.ini")) << "[Velquorandine]\nEnhance=1\n";
  const ProgramRun show = previewThroughEnv({"settings", "show", "mine.ini"}, false);
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("\nEnhance=1\n"), std::string::npos) << show.out;
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// ---- White box: scratch folders -------------------------------------------------------------

TEST(Scratch, FolderIsFreshPrivateAndGoesWithItsFiles) {
  std::string kept;
  {
    const ScratchFolder scratch("vq-scratch-test");
    const ScratchFolder other("vq-scratch-test");
    kept = scratch.path();
    const fs::path folder = scratch.path();
    EXPECT_TRUE(fs::equivalent(folder.parent_path(), fs::temp_directory_path()));
    EXPECT_TRUE(folder.filename().string().starts_with("vq-scratch-test-")) << folder;
    EXPECT_NE(scratch.path(), other.path());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(permissionsOf(folder), 0700);

    const std::string file = scratch.createFile("sound.wav");
    EXPECT_EQ(fs::path(file), folder / "sound.wav");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(permissionsOf(file), 0600);
    EXPECT_EQ(fs::file_size(file), 0U);
    // file() only names one
    EXPECT_EQ(fs::path(scratch.file("saved.ini")), folder / "saved.ini");
    EXPECT_FALSE(fs::exists(scratch.file("saved.ini")));
    std::ofstream(scratch.file("saved.ini")) << "[Velquorandine]\n";
  }
  EXPECT_FALSE(kept.empty());
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Scratch, FolderGoesWhenAnErrorLeavesItsScope) {
  std::string kept;
  const auto failInside = [&] {
    const ScratchFolder scratch("vq-scratch-test");
    kept = scratch.path();
    fs::create_directory(scratch.file("deeper"));
    std::ofstream(scratch.file("deeper/file")) << "x";
    throw HostError("stopped half-way");
  };
  EXPECT_THROW(failInside(), HostError);
  EXPECT_FALSE(kept.empty());
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Scratch, CreateFileNeitherFollowsALinkNorReusesAName) {
  const ScratchFolder outside("vq-scratch-test");
  const std::string target = outside.createFile("target");
  std::ofstream(target) << "keep";

  const ScratchFolder scratch("vq-scratch-test");
  fs::create_symlink(target, scratch.file("link.wav"));
  EXPECT_THROW(scratch.createFile("link.wav"), HostError);
  EXPECT_EQ(readFile(target), "keep");

  scratch.createFile("sound.wav");
  EXPECT_THROW(scratch.createFile("sound.wav"), HostError);
}

TEST(Scratch, FolderIsMadeUnderTmpdir) {
  std::string base = (fs::temp_directory_path() / "vq-scratch-base-XXXXXX").string();
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  {
    const ScopedVariable tmpdir("TMPDIR", base);
    const ScratchFolder scratch("vq-scratch-test");
    EXPECT_EQ(fs::path(scratch.path()).parent_path(), fs::path(base));

    const ScopedVariable missing("TMPDIR", base + "/no-such-folder");
    try {
      const ScratchFolder nowhere("vq-scratch-test");
      ADD_FAILURE() << "made " << nowhere.path();
    } catch (const HostError &error) {
      EXPECT_NE(std::string(error.what()).find("TMPDIR"), std::string::npos) << error.what();
    }
  }
  std::error_code error;
  fs::remove_all(base, error);
}

} // namespace
