// A file written whole under a temporary name and renamed over its final name only when it is
// complete.
//
// On Windows (replacing_file_windows.cpp) the same, by that system's means: what stands at the
// final name must be a file on a disk (no folder, no device), not one of the inputs under any
// name; the temporary file beside it is opened without sharing while it is written (which keeps
// others out as the lock does here) and moved over the final name (MoveFileEx, replacing it);
// the clean-up removes temporary names of ours that no writer holds open. The rest of this
// comment is of POSIX:
//
// The final name is found by the link rule of path_walk.h. What stands there must be a regular
// file (or nothing): a folder, FIFO, socket or device is never replaced; nor is one of the
// program's inputs under any name (file_identity.h), nor another user's file in a shared folder.
// The new text goes into a temporary file beside it (temporary_files.h), which is locked while
// it is written, given the usual permissions (0666 less the umask) when it is complete, checked
// once more against the inputs and the final name, and renamed over the final name; an earlier
// file of that name stays as it was until then, and for good when the writing fails or stops.
// A failure at any step removes the temporary file. A writer that is killed leaves it for the
// next writer in the folder to remove.
#pragma once

#include <cstddef>
#include <string>

#include "safefile/file_identity.h"

namespace vq::safefile {

// Why a file cannot be replaced.
enum class ReplaceProblem {
  None,
  IsInput,    // the final name is one of the inputs
  NotRegular, // a folder, FIFO, socket or device stands there
  Refused,    // a link on the way not followed, or another user's file in a shared folder
  Failed,     // a folder missing, no permission, no room, or another error of the system
};

struct ReplaceResult {
  ReplaceProblem problem = ReplaceProblem::None;
  std::string why;            // in words for a message, when problem is not None
  const std::string *input{}; // for IsInput: the path the input was given under

  bool ok() const noexcept { return problem == ReplaceProblem::None; }
};

// Whether `path` may be replaced by a file of ours (see above), without making anything.
ReplaceResult checkReplaceable(const std::string &path, const InputFiles &inputs);

#if !defined(_WIN32)
// Why writing `bytes` bytes in place of `path` fails, found by doing it but for the rename (the
// temporary file is then removed, `path` is never touched); empty when it does not fail. For
// saying why a save that reports no reason of its own (the module's) wrote nothing.
std::string whyReplaceFails(const std::string &path, size_t bytes);
#endif

class ReplacingFile {
public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;
  ~ReplacingFile() { discard(); }

  // Checks `path` and makes its temporary file; with `cleanFolder`, first removes the leftovers
  // of killed writers from that folder. `inputs` must outlive the file.
  ReplaceResult open(const std::string &path, const InputFiles &inputs, bool cleanFolder);

  // The temporary file, open for reading and writing (on Windows: for writing, a descriptor of
  // the C runtime).
  int descriptor() const noexcept { return file_; }
  // The temporary file's name, for messages: beside the final name.
  const std::string &temporaryPath() const noexcept { return temporaryPath_; }

  // With `sync`, flushes the file to the disk first; then checks the final name once more and
  // renames the temporary file over it. On failure the temporary file is removed.
  ReplaceResult commit(bool sync);
  // Closes and removes the temporary file; the final name is left as it was.
  void discard() noexcept;

private:
  const InputFiles *inputs_ = nullptr;
  int folder_ = -1;
  int file_ = -1;
  std::string name_;
  std::string temporary_;
  std::string temporaryPath_;
};

} // namespace vq::safefile
