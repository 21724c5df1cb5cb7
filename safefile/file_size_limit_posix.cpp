/*
 * Compares sizes with the process's limit and writes under a scoped block of SIGXFSZ. The block
 * notes what was pending when it began, writeAt tells it of an EFBIG, and its destructor uses both
 * to decide whether to consume the signal.
 */
#include "safefile/file_size_limit.h"

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace vq::safefile {
namespace {

// Blocks SIGXFSZ in this thread for its scope, and takes back the one our writes raised (see
// file_size_limit.h).
class FileSizeSignalBlock {
public:
  FileSizeSignalBlock() noexcept {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGXFSZ);
    blocked_ = pthread_sigmask(SIG_BLOCK, &signal_, &saved_) == 0;
    sigset_t pending;
    // Looked at after blocking, so that a signal arriving in between is counted as well. If the
    // pending set cannot be read, one is assumed, and nothing will be taken back.
    pendingBefore_ = sigpending(&pending) != 0 || sigismember(&pending, SIGXFSZ) == 1;
  }
  FileSizeSignalBlock(const FileSizeSignalBlock &) = delete;
  FileSizeSignalBlock &operator=(const FileSizeSignalBlock &) = delete;
  ~FileSizeSignalBlock() {
    if (!blocked_) {
      return;
    }
    const int error = errno; // what the caller reads about the failed write
    sigset_t pending;
    if (raised_ && !pendingBefore_ && sigpending(&pending) == 0 &&
        sigismember(&pending, SIGXFSZ) == 1) {
      const struct timespec now { 0, 0 };
      // A zero timeout takes the pending signal without waiting; only an interruption repeats the
      // call.
      while (sigtimedwait(&signal_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    // Comes after the signal is taken, since unblocking with it still pending would deliver it.
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = error;
  }

  // A write of ours failed with EFBIG: it raised the signal.
  void noteLimitMet() noexcept { raised_ = true; }

private:
  sigset_t signal_;
  sigset_t saved_;
  bool blocked_ = false;
  bool pendingBefore_ = true;
  bool raised_ = false;
};

} // namespace

bool withinFileSizeLimit(size_t size) noexcept {
  struct rlimit limit {};
  // The soft limit counts, and a size equal to it still fits.
  return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         size <= limit.rlim_cur;
}

bool writeAt(int descriptor, std::string_view contents, off_t offset) noexcept {
  FileSizeSignalBlock block;
  while (!contents.empty()) {
    const ssize_t written = pwrite(descriptor, contents.data(), contents.size(), offset);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EFBIG) {
      block.noteLimitMet();
    }
    // Zero bytes written also ends the loop, which could otherwise spin without progress.
    if (written <= 0) {
      return false;
    }
    // After a short write, say 300 of 1000 bytes, the remaining 700 go out at an offset 300
    // higher.
    contents.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<off_t>(written);
  }
  return true;
}

void ignoreFileSizeSignal() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace vq::safefile
