// The safe-files unit: reads of regular files only and up to a size, temporary names and the
// clean-up of leftovers, files replaced whole and never an input under another name, links in
// shared folders, and writes at the file size limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "safefile/file_size_limit.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using vq::testing::TempFolder;

// Writes past the file size limit fail with EFBIG, whatever the caller has made of SIGXFSZ: the
// signal never reaches it, and is never left pending by us; a signal it had pending stays.
TEST(FileSizeLimit, WritesPastItFailWithoutTheSignal) {
  constexpr rlim_t kLimit = 1000;
  TempFolder folder;
  const std::string text(4 * kLimit, 'x');
  static volatile sig_atomic_t handled = 0;
  struct Case {
    const char *what;
    std::function<void()> before;       // what the caller has done to the signal
    std::function<bool()> afterIsRight; // what must hold of the signal afterwards
  };
  const auto pending = [] {
    sigset_t set;
    return sigpending(&set) == 0 && sigismember(&set, SIGXFSZ) == 1;
  };
  const auto blocked = [] {
    sigset_t set;
    return pthread_sigmask(SIG_BLOCK, nullptr, &set) == 0 && sigismember(&set, SIGXFSZ) == 1;
  };
  const auto block = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  };
  const Case cases[] = {
      {"default action", [] {}, [&] { return !pending() && !blocked(); }},
      {"a handler", [] { signal(SIGXFSZ, [](int) { handled = 1; }); },
       [&] { return handled == 0 && !pending() && !blocked(); }},
      {"ignored", [] { signal(SIGXFSZ, SIG_IGN); }, [&] { return !pending() && !blocked(); }},
      {"blocked by the caller", block, [&] { return !pending() && blocked(); }},
      {"blocked, with one pending before",
       [&] {
         block();
         raise(SIGXFSZ);
       },
       [&] { return pending() && blocked(); }},
  };
  int round = 0;
  for (const Case &c : cases) {
    const std::string path = (folder / ("file-" + std::to_string(round++))).string();
    const vq::testing::ChildEnd end = vq::testing::underFileSizeLimit(kLimit, [&] {
      c.before();
      const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      const bool within = vq::safefile::writeAt(file, std::string_view(text).substr(0, kLimit), 0);
      const bool past = vq::safefile::writeAt(file, text, 0);
      const int error = errno;
      return file >= 0 && within && !past && error == EFBIG && c.afterIsRight() &&
             !vq::safefile::withinFileSizeLimit(text.size()) &&
             vq::safefile::withinFileSizeLimit(kLimit);
    });
    EXPECT_TRUE(end.exited && end.status == 0) << c.what << ": " << end.describe();
    EXPECT_EQ(fs::file_size(path), kLimit) << c.what;
  }
}

} // namespace
