// Files for the tests, the same on every platform: a private folder that goes with everything in
// it, and whole files read and written byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vq::testing {

namespace fs = std::filesystem;

// A fresh private folder under the system's temporary folder, removed with everything in it.
//
// The Windows profile functions keep the last profile file they read cached until its
// modification time changes, which a quick rewrite within the same tick of the clock does not
// do; freshPath gives every case a file name of its own instead.
class TempFolder {
public:
  TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
      const fs::path candidate = base / ("vq-test-" + std::to_string(random()));
      if (fs::create_directory(candidate, error)) {
        fs::permissions(candidate, fs::perms::owner_all, error); // private, as mkdtemp makes it
        path_ = candidate;
        return;
      }
    }
    ADD_FAILURE() << "cannot make a temporary folder under " << base << ": " << error.message();
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  ~TempFolder() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }

  bool ok() const { return !path_.empty(); }
  const fs::path &path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

  // The full path of a file name not used before in this folder, made from `hint`.
  std::string freshPath(std::string_view hint) {
    return (path_ / (std::string(hint) + "-" + std::to_string(files_++) + ".ini")).string();
  }

  // The names in the folder, to see that nothing (such as a temporary file) was left behind.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(path_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

private:
  fs::path path_;
  unsigned files_ = 0;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const fs::path &path) {
  std::string bytes;
  if (std::FILE *file = std::fopen(path.string().c_str(), "rb")) {
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.append(chunk, got);
    }
    std::fclose(file);
  }
  return bytes;
}

// Writes `bytes` as the whole file; a failure fails the test.
inline void writeFile(const fs::path &path, std::string_view bytes) {
  std::FILE *file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr) << "cannot write " << path;
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  const int closed = std::fclose(file);
  ASSERT_EQ(written, bytes.size()) << path;
  ASSERT_EQ(closed, 0) << path;
}

inline bool fileExists(const fs::path &path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

#if !defined(_WIN32)
// Makes, in `folder`, a profile holding `text` that we may read but the module's store refuses
// to write, and returns its path: for the super-user, whom no permission stops, another user's
// file in a sticky folder that everyone may write (a "shared" folder made for it); otherwise a
// read-only file.
inline std::string unwritableProfile(const fs::path &folder, std::string_view text) {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  if (geteuid() != 0) {
    const fs::path path = folder / "read-only.ini";
    writeFile(path, text);
    fs::permissions(path, fs::perms::owner_read);
    return path.string();
  }
  const fs::path shared = folder / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path path = shared / "theirs.ini";
  writeFile(path, text);
  EXPECT_EQ(chown(path.c_str(), kNobody, kNoGroup), 0) << path;
  return path.string();
}
#endif

} // namespace vq::testing
