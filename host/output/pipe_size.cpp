#include "host/output/pipe_size.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

namespace vq::host {
namespace {

constexpr size_t kSmallestTry = 64 * 1024;       // the kernel's default
constexpr size_t kLargestTry = 64 * 1024 * 1024; // enough for several 4K frames
constexpr const char *kMaxSizeFile = "/proc/sys/fs/pipe-max-size";

} // namespace

void enlargePipe(int fd, size_t bytes) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    return;
  }
  size_t want = bytes < kSmallestTry ? kSmallestTry : bytes;
  if (want > kLargestTry) {
    want = kLargestTry;
  }
  if (std::FILE *limit = std::fopen(kMaxSizeFile, "r")) {
    unsigned long largest = 0;
    if (std::fscanf(limit, "%lu", &largest) == 1 && largest >= kSmallestTry && want > largest) {
      want = largest;
    }
    std::fclose(limit);
  }
  // Root may go past the limit, others not: halve until the kernel agrees.
  for (size_t size = want; size >= kSmallestTry; size /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) {
      return;
    }
  }
}

} // namespace vq::host
