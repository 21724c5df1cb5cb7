#include "host/output/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "playerkit/host_error.h"
#include "safefile/write_failure.h"

namespace vq::host {
namespace {

// The host's words for a refusal: a usage error for what the command line named, a host error
// for what the system would not do.
[[noreturn]] void refuse(const safefile::ReplaceResult &result, const std::string &path) {
  switch (result.problem) {
  case safefile::ReplaceProblem::IsInput:
    throw UsageError("-o: '" + path + "' is the input '" + *result.input +
                     "' (the same file under another name); writing it would destroy the input");
  case safefile::ReplaceProblem::NotRegular:
  case safefile::ReplaceProblem::Refused:
    throw UsageError("-o: '" + path + "': " + result.why + "; not replacing it");
  case safefile::ReplaceProblem::None:
  case safefile::ReplaceProblem::Failed:
    break;
  }
  throw HostError("cannot write '" + path + "': " + result.why);
}

} // namespace

void InputFiles::refuseIfInput(const std::string &path, const std::string &what) const {
  if (const std::string *input = files_.find(path)) {
    throw UsageError(what + " '" + path + "' is the input '" + *input +
                     "' (the same file under another name); writing it would destroy the input");
  }
}

void InputFiles::refuseIfInput(int fd, const std::string &what) const {
  if (const std::string *input = files_.find(fd)) {
    throw UsageError(what + " is the input '" + *input + "'; writing it would destroy the input");
  }
}

void checkOutputPath(const std::string &path, const InputFiles &inputs) {
  const safefile::ReplaceResult result = safefile::checkReplaceable(path, inputs.files());
  // A folder on the way that is missing is said when the file is made.
  if (!result.ok() && result.problem != safefile::ReplaceProblem::Failed) {
    refuse(result, path);
  }
}

OutputFile::OutputFile(std::string path, const InputFiles &inputs, bool cleanFolder)
    : path_(std::move(path)) {
  const safefile::ReplaceResult opened = file_.open(path_, inputs.files(), cleanFolder);
  if (!opened.ok()) {
    refuse(opened, path_);
  }
}

OutputFile::~OutputFile() { discard(); }

std::FILE *OutputFile::stream() {
  if (stream_ == nullptr && descriptor() >= 0) {
    // The stream gets a descriptor of its own, so that the file and the stream close apart.
    const int own = dup(descriptor());
    stream_ = own < 0 ? nullptr : fdopen(own, "wb");
    if (stream_ == nullptr) {
      const std::string why = safefile::writeFailureReason(errno);
      if (own >= 0) {
        close(own);
      }
      throw HostError("cannot write '" + temporaryPath() + "': " + why);
    }
  }
  return stream_;
}

void OutputFile::commit(bool sync) {
  if (stream_ != nullptr) {
    const bool flushed = std::fflush(stream_) == 0;
    const std::string why = safefile::writeFailureReason(errno);
    std::fclose(stream_);
    stream_ = nullptr;
    if (!flushed) {
      discard();
      throw HostError("cannot write '" + path_ + "': " + why);
    }
  }
  const safefile::ReplaceResult committed = file_.commit(sync);
  if (!committed.ok()) {
    refuse(committed, path_);
  }
}

void OutputFile::discard() noexcept {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  file_.discard();
}

} // namespace vq::host
