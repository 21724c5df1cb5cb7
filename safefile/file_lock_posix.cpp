/*
 * Polls for the lock without blocking: 1000 tries with a pause of one millisecond after each make
 * up the limit of about a second.
 */
#include "safefile/file_lock.h"

#include <sys/file.h>
#include <time.h>

#include <cerrno>

namespace vq::safefile {
namespace {

// kLockAttempts tries kLockPause apart.
constexpr int kLockAttempts = 1000;
constexpr long kLockPauseNanoseconds = 1000 * 1000;

} // namespace

bool lockFile(int descriptor, int operation) noexcept {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (flock(descriptor, operation | LOCK_NB) == 0) {
      return true;
    }
    // Only a lock held elsewhere or an interrupting signal is worth another try; other errors
    // would not pass by waiting.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    const struct timespec pause { 0, kLockPauseNanoseconds };
    nanosleep(&pause, nullptr);
  }
  return false;
}

} // namespace vq::safefile
