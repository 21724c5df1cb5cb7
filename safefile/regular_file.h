// Reading a file that comes from outside: a regular file only, and only up to a size.
//
// A FIFO would block an ordinary open until a writer comes, a device may never end, a folder is
// no file: only a regular file is read (opened without blocking, then checked). Its size is
// checked before anything is read, and the read stops should the file grow past the limit
// meanwhile. The read holds a shared lock (flock) on the file, which a rewrite in place takes
// exclusively, so that no read sees half of one; a lock that cannot be had in time is not waited
// for longer: the file is read as it is. One read of one file: a file that is replaced meanwhile
// is read either as it was or as it became. The path is found by the link rule of path_walk.h.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace vq::safefile {

// Why a file was not read.
enum class ReadProblem {
  None,
  Missing,    // no such file
  NotRegular, // a folder, FIFO, socket or device
  TooLarge,   // larger than the limit
  Refused,    // a link on the way not followed, or a file of another user in a shared folder
  Failed,     // no permission, or an error of the system
};

struct ReadResult {
  ReadProblem problem = ReadProblem::None;
  std::string why; // in words for a message, when problem is not None

  bool ok() const noexcept { return problem == ReadProblem::None; }
};

// Reads all of the file at `path` into `contents`, if it is a regular file of at most
// `maxBytes` bytes. May throw std::bad_alloc.
ReadResult readRegularFile(const std::string &path, size_t maxBytes, std::string &contents);

// The same for a file already open, whose status is put in `status`.
ReadResult readOpenFile(int descriptor, size_t maxBytes, std::string &contents,
                        struct stat &status);

// The words for a file of `size` bytes over `maxBytes`.
std::string tooLargeText(unsigned long long size, size_t maxBytes);

} // namespace vq::safefile
