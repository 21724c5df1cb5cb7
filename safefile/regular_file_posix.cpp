/*
 * Reads a whole regular file into a string, bounded by a byte limit. readRegularFile has locate
 * open the folder and give the last name, opens that name relative to the folder and hands the
 * descriptor to readOpenFile, which judges type and size before it tries for the lock and lets
 * readLocked run to the end of the file. Bytes are appended to contents, whose existing size
 * counts towards the limit, so it must start out empty; after a failed read it may hold part of
 * the file.
 */
#include "safefile/regular_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safefile/descriptor.h"
#include "safefile/file_lock.h"
#include "safefile/path_walk.h"

namespace vq::safefile {
namespace {

constexpr size_t kReadChunk = 16 * 1024;

// O_NONBLOCK keeps a FIFO from blocking the open; such a path is then refused as not regular.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

ReadResult problem(ReadProblem kind, std::string why) { return ReadResult{kind, std::move(why)}; }

// One read may return fewer bytes than asked for, so only a return of 0 is taken as the end of the
// file.
ReadResult readLocked(int descriptor, size_t maxBytes, std::string &contents) {
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return problem(ReadProblem::Failed, std::strerror(errno));
    }
    if (got == 0) {
      return {};
    }
    // Tested before the append, so no append takes contents past the limit. With maxBytes 20000, a
    // first read of 16384 is kept; a second of 4000 would make 20384, so TooLarge is returned and
    // contents stays at 16384.
    if (contents.size() + static_cast<size_t>(got) > maxBytes) {
      return problem(ReadProblem::TooLarge,
                     tooLargeText(contents.size() + static_cast<size_t>(got), maxBytes) +
                         " (it grew while it was read)");
    }
    contents.append(chunk, static_cast<size_t>(got));
  }
}

} // namespace

std::string tooLargeText(unsigned long long size, size_t maxBytes) {
  return "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
         " bytes such a file can sensibly be";
}

ReadResult readOpenFile(int descriptor, size_t maxBytes, std::string &contents,
                        struct stat &status) {
  if (fstat(descriptor, &status) != 0) {
    return problem(ReadProblem::Failed, std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return problem(ReadProblem::NotRegular,
                   S_ISDIR(status.st_mode) ? "it is a folder, not a file"
                                           : "it is not a regular file (a FIFO, socket or device)");
  }
  if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > maxBytes) {
    return problem(ReadProblem::TooLarge,
                   tooLargeText(static_cast<unsigned long long>(status.st_size), maxBytes));
  }
  // The size check above bounds this reservation by maxBytes.
  contents.reserve(static_cast<size_t>(status.st_size));
  const bool locked = lockFile(descriptor, LOCK_SH);
  ReadResult result = readLocked(descriptor, maxBytes, contents);
  // The descriptor is the caller's and may stay open, so the lock is given back here rather than
  // left to the close.
  if (locked) {
    flock(descriptor, LOCK_UN);
  }
  return result;
}

ReadResult readRegularFile(const std::string &path, size_t maxBytes, std::string &contents) {
  Descriptor folder;
  std::string name;
  std::string why;
  switch (locate(path, folder, name, why)) {
  case WalkProblem::None:
    break;
  case WalkProblem::Missing:
    return problem(ReadProblem::Missing, why);
  case WalkProblem::Refused:
    return problem(ReadProblem::Refused, why);
  case WalkProblem::Failed:
    return problem(ReadProblem::Failed, why);
  }
  const Descriptor file(openat(folder.get(), name.c_str(), kReadFlags));
  if (file.get() < 0) {
    const int error = errno;
    return problem(error == ENOENT ? ReadProblem::Missing : ReadProblem::Failed,
                   std::strerror(error));
  }
  struct stat status {};
  return readOpenFile(file.get(), maxBytes, contents, status);
}

} // namespace vq::safefile
