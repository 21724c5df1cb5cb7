#include "host/output/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "host/common/write_failure.h"
#include "host/output/temporary_names.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr mode_t kUsualMode = 0666;
constexpr int kTemporaryAttempts = 8;

std::string reason() { return writeFailureReason(errno); }

// The process's umask, read once (umask can only be read by setting it).
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

} // namespace

void InputFiles::add(const std::string &path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    return;
  }
  inputs_.push_back(Identity{info.st_dev, info.st_ino, path});
}

const InputFiles::Identity *InputFiles::find(dev_t device, ino_t inode) const {
  for (const Identity &input : inputs_) {
    if (input.device == device && input.inode == inode) {
      return &input;
    }
  }
  return nullptr;
}

void InputFiles::refuseIfInput(const std::string &path, const std::string &what) const {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return;
  }
  if (const Identity *input = find(info.st_dev, info.st_ino)) {
    throw UsageError(what + " '" + path + "' is the input '" + input->path +
                     "' (the same file under another name); writing it would destroy the input");
  }
}

void InputFiles::refuseIfInput(int fd, const std::string &what) const {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return;
  }
  if (const Identity *input = find(info.st_dev, info.st_ino)) {
    throw UsageError(what + " is the input '" + input->path +
                     "'; writing it would destroy the input");
  }
}

void checkOutputPath(const std::string &path, const InputFiles &inputs) {
  inputs.refuseIfInput(path, "-o:");
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw UsageError("-o: '" + path + "' exists and is not a regular file (" +
                     (S_ISDIR(info.st_mode) ? "a folder" : "a FIFO, socket or device") +
                     "); not replacing it");
  }
}

OutputFile::OutputFile(std::string path, const InputFiles &inputs, bool cleanFolder)
    : path_(std::move(path)), inputs_(inputs) {
  checkOutputPath(path_, inputs_);
  if (cleanFolder) {
    removeStaleTemporaries(std::filesystem::path(path_).parent_path().string());
  }
  int suffix = 0;
  const std::string pattern = temporaryPattern(path_, suffix);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    temporary_ = pattern;
    fd_ = mkostemps(temporary_.data(), suffix, O_CLOEXEC);
    if (fd_ < 0) {
      throw HostError("cannot create a temporary file beside '" + path_ + "': " + reason());
    }
    if (lockTemporary(fd_, temporary_)) {
      break;
    }
    close(fd_); // taken for a leftover by another render's clean-up, which removes it
    fd_ = -1;
  }
  if (fd_ < 0) {
    throw HostError("cannot create a temporary file beside '" + path_ +
                    "': other renders keep removing it");
  }
  inputs_.refuseIfInput(fd_, "the temporary file '" + temporary_ + "'");
}

OutputFile::~OutputFile() { discard(); }

std::FILE *OutputFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    stream_ = fdopen(fd_, "wb");
    if (stream_ == nullptr) {
      throw HostError("cannot write '" + temporary_ + "': " + reason());
    }
  }
  return stream_;
}

void OutputFile::commit(bool sync) {
  const auto failed = [&](const std::string &what) {
    const std::string why = reason();
    discard();
    throw HostError("cannot " + what + " '" + path_ + "': " + why);
  };
  if (stream_ != nullptr && std::fflush(stream_) != 0) {
    failed("write");
  }
  if (sync && fsync(fd_) != 0) {
    failed("write");
  }
  if (fchmod(fd_, kUsualMode & ~processUmask()) != 0) {
    failed("set the mode of");
  }
  // The final name may have changed hands while we wrote: look once more.
  try {
    checkOutputPath(path_, inputs_);
  } catch (...) {
    discard();
    throw;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    failed("rename the finished file into place as");
  }
  done_ = true;
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else {
    close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
}

void OutputFile::discard() noexcept {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (fd_ >= 0) {
    close(fd_);
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!done_ && !temporary_.empty()) {
    unlink(temporary_.c_str());
    done_ = true;
  }
}

} // namespace vq::host
