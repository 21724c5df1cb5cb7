// Where the replay program writes its frame hashes: standard output, or a file that is
// replaced only when every line is in it.
//
// The file is a safefile::ReplacingFile: it is never one of the program's inputs (the record
// file, the module, the profiles) under any name, never a folder or device (on POSIX nor a FIFO,
// nor reached through another user's link in a shared folder), and written under a temporary
// name that goes when the replay fails, leaving any earlier file as it was. On POSIX a write
// past the file size limit fails with the limit named (the program ignores SIGXFSZ).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vq::replay {

class HashFile {
public:
  // Opens `path` ("" or "-": standard output). Throws std::invalid_argument when the path may
  // not be written (one of `inputs`, not a regular file, a link not followed), and
  // std::runtime_error when it cannot be.
  HashFile(const std::string &path, const std::vector<std::string> &inputs);
  ~HashFile();
  HashFile(const HashFile &) = delete;
  HashFile &operator=(const HashFile &) = delete;

  std::FILE *stream() const { return stream_; }
  const std::string &name() const { return name_; }

  // Puts the file in place (or flushes standard output); throws std::runtime_error if that
  // fails. Without it the file goes when the object does.
  void finish();

private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::FILE *stream_ = nullptr;
  std::string name_;
};

} // namespace vq::replay
