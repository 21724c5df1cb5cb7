/*
 * Builds the new file beside the final name and swaps it in by a rename inside one open folder.
 * open finds the folder, checks the entry and makes the temporary file; the caller writes through
 * the descriptor; commit sets the mode, checks the entry again and renames; discard clears up
 * whatever is left and also runs from the destructor. An open folder_ together with a non-empty
 * temporary_ means that a name still has to be unlinked. whyReplaceFails goes through the same
 * steps but never commits.
 */
#include "safefile/replacing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "safefile/descriptor.h"
#include "safefile/file_size_limit.h"
#include "safefile/path_walk.h"
#include "safefile/temporary_files.h"
#include "safefile/write_failure.h"

namespace vq::safefile {
namespace {

constexpr mode_t kUsualMode = 0666;

// The process's umask, read once (umask can only be read by setting it).
mode_t processUmask() noexcept {
  // The static is initialised once even when several threads call, so the umask is 022 only
  // between these two calls; a later change of the umask is not picked up.
  static const mode_t mask = [] {
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

ReplaceResult problem(ReplaceProblem kind, std::string why) {
  return ReplaceResult{kind, std::move(why), nullptr};
}

ReplaceResult fromWalk(WalkProblem walk, std::string why) {
  return problem(walk == WalkProblem::Refused ? ReplaceProblem::Refused : ReplaceProblem::Failed,
                 std::move(why));
}

// What stands at `name` in the open folder: nothing, or a regular file that is no input and,
// in a shared folder, ours or the folder owner's.
ReplaceResult checkEntry(int folder, const std::string &name, const InputFiles &inputs) {
  struct stat entry {};
  if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? ReplaceResult{}
                           : problem(ReplaceProblem::Failed, std::strerror(errno));
  }
  // Asked before the type, so an entry that is both an input and not a regular file is reported as
  // the input.
  if (const std::string *input = inputs.find(entry)) {
    return ReplaceResult{ReplaceProblem::IsInput, "it is the input '" + *input + "'", input};
  }
  if (!S_ISREG(entry.st_mode)) {
    return problem(ReplaceProblem::NotRegular,
                   S_ISDIR(entry.st_mode)
                       ? "it exists and is a folder, not a file"
                       : "it exists and is not a regular file (a FIFO, socket or device)");
  }
  struct stat folderStatus {};
  if (fstat(folder, &folderStatus) != 0) {
    return problem(ReplaceProblem::Failed, std::strerror(errno));
  }
  if (!trusted(folderStatus, entry)) {
    return problem(ReplaceProblem::Refused,
                   "it is another user's file in a shared folder (one that everyone may write, "
                   "with the sticky bit)");
  }
  return {};
}

} // namespace

ReplaceResult checkReplaceable(const std::string &path, const InputFiles &inputs) {
  Descriptor folder;
  std::string name;
  std::string why;
  if (const WalkProblem walk = locate(path, folder, name, why); walk != WalkProblem::None) {
    return fromWalk(walk, why);
  }
  return checkEntry(folder.get(), name, inputs);
}

std::string whyReplaceFails(const std::string &path, size_t bytes) {
  // Tested before writing: a write past the process's file size limit raises SIGXFSZ, which by
  // default ends the process.
  if (!withinFileSizeLimit(bytes)) {
    return writeFailureReason(EFBIG);
  }
  const InputFiles none;
  // Not committed on any path: its destructor removes the temporary file on return, after the
  // returned text has been built from errno.
  ReplacingFile file;
  const ReplaceResult opened = file.open(path, none, false);
  if (!opened.ok()) {
    return opened.why;
  }
  if (!writeAt(file.descriptor(), std::string(bytes, '\n'), 0)) {
    return writeFailureReason(errno);
  }
  return {};
}

ReplaceResult ReplacingFile::open(const std::string &path, const InputFiles &inputs,
                                  bool cleanFolder) {
  discard();
  inputs_ = &inputs;
  Descriptor folder;
  std::string why;
  if (const WalkProblem walk = locate(path, folder, name_, why); walk != WalkProblem::None) {
    return fromWalk(walk, why);
  }
  if (ReplaceResult entry = checkEntry(folder.get(), name_, inputs); !entry.ok()) {
    return entry;
  }
  if (cleanFolder) {
    removeStaleTemporaries(folder.get());
  }
  // Private until it is complete.
  Descriptor made(createTemporary(folder.get(), name_, S_IRUSR | S_IWUSR, temporary_));
  if (made.get() < 0) {
    return problem(ReplaceProblem::Failed,
                   std::string("no temporary file can be made beside it: ") + std::strerror(errno));
  }
  const size_t slash = path.rfind('/');
  temporaryPath_ =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + temporary_;
  if (const std::string *input = inputs.find(made.get())) {
    unlinkat(folder.get(), temporary_.c_str(), 0);
    return ReplaceResult{ReplaceProblem::IsInput,
                         "its temporary file is the input '" + *input + "'", input};
  }
  // Ownership moves to the members only now. On the earlier returns folder_ is still -1, so
  // discard unlinks nothing even if temporary_ holds a name; that is why the input case above
  // unlinks by hand.
  folder_ = folder.release();
  file_ = made.release();
  return {};
}

ReplaceResult ReplacingFile::commit(bool sync) {
  if (file_ < 0) {
    return problem(ReplaceProblem::Failed, "the file is not open");
  }
  // Callers build the text from errno before the call, since the close and unlink in discard may
  // change errno.
  const auto failed = [this](std::string why) {
    discard();
    return problem(ReplaceProblem::Failed, std::move(why));
  };
  if (sync && fsync(file_) != 0) {
    return failed(writeFailureReason(errno));
  }
  // The file was made with owner-only permissions. With a umask of 027 it gets 0666 & ~027 = 0640
  // here, before the rename makes it visible under the final name.
  if (fchmod(file_, kUsualMode & ~processUmask()) != 0) {
    return failed(std::string("its mode cannot be set: ") + std::strerror(errno));
  }
  // The final name may have changed hands while we wrote: look once more.
  if (ReplaceResult entry = checkEntry(folder_, name_, *inputs_); !entry.ok()) {
    discard();
    return entry;
  }
  // Renamed while still open, and so locked: no clean-up takes it for a leftover meanwhile.
  if (renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
    return failed(std::string("the finished file cannot be renamed into place: ") +
                  std::strerror(errno));
  }
  // Cleared first, so that discard below only closes the descriptors and unlinks nothing. The
  // explicit unlock frees the lock even if a forked child still holds a copy of the descriptor,
  // which closing alone would not do.
  temporary_.clear();
  unmarkTemporary(file_);
  flock(file_, LOCK_UN);
  discard();
  return {};
}

void ReplacingFile::discard() noexcept {
  // The unlink needs folder_ open, so it comes before the closes. Resetting the members makes a
  // second call do nothing.
  if (folder_ >= 0 && !temporary_.empty()) {
    unlinkat(folder_, temporary_.c_str(), 0);
  }
  temporary_.clear();
  for (int *descriptor : {&file_, &folder_}) {
    if (*descriptor >= 0) {
      close(*descriptor);
      *descriptor = -1;
    }
  }
}

} // namespace vq::safefile
