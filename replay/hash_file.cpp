/*
 * Gives the frame hashes a stream to write to: standard output, or a copy of the descriptor of a
 * file that finish() puts in place. parts_ exists only for a file, and the destructor and finish()
 * tell the two cases apart by it. Lines go to the stream between construction and finish(), which
 * for a file closes the stream and then commits.
 */
#include "replay/hash_file.h"

#include <cerrno>
#include <stdexcept>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "loader/platform_path.h"
#include "safefile/file_identity.h"
#include "safefile/replacing_file.h"
#include "safefile/write_failure.h"

namespace vq::replay {
namespace {

// A stream of its own on a copy of `descriptor`, for writing; null when none can be had.
std::FILE *streamOn(int descriptor) {
#if defined(_WIN32)
  // Duplicated because fclose also closes the descriptor under a stream: only the copy goes, and
  // the ReplacingFile keeps its own.
  const int own = _dup(descriptor);
  std::FILE *stream = own < 0 ? nullptr : _fdopen(own, "wb");
  if (stream == nullptr && own >= 0) {
    _close(own);
  }
#else
  const int own = dup(descriptor);
  std::FILE *stream = own < 0 ? nullptr : fdopen(own, "wb");
  if (stream == nullptr && own >= 0) {
    close(own);
  }
#endif
  return stream;
}

} // namespace

struct HashFile::Parts {
  safefile::InputFiles inputs;
  safefile::ReplacingFile file;
};

HashFile::HashFile(const std::string &path, const std::vector<std::string> &inputs) {
  if (path.empty() || path == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY); // "\n", not "\r\n", so the lines match everywhere
#endif
    stream_ = stdout;
    name_ = "standard output";
    return;
  }
  name_ = path;
  parts_ = std::make_unique<Parts>();
  for (const std::string &input : inputs) {
    parts_->inputs.add(input);
  }
  const safefile::ReplaceResult opened =
      parts_->file.open(loader::platformPath(path), parts_->inputs, true);
  // main turns invalid_argument into exit code 2 and runtime_error into 1, so a path that must not
  // be written is told apart from a write that failed.
  switch (opened.problem) {
  case safefile::ReplaceProblem::None:
    break;
  case safefile::ReplaceProblem::IsInput:
    throw std::invalid_argument("-o: '" + path + "' is the input '" + *opened.input +
                                "' (the same file under another name); writing it would "
                                "destroy the input");
  case safefile::ReplaceProblem::NotRegular:
  case safefile::ReplaceProblem::Refused:
    throw std::invalid_argument("-o: '" + path + "': " + opened.why + "; not replacing it");
  case safefile::ReplaceProblem::Failed:
    throw std::runtime_error("-o: cannot write '" + path + "': " + opened.why);
  }
  stream_ = streamOn(parts_->file.descriptor());
  // The destructor does not run when the constructor throws, but parts_ is already built and is
  // destroyed with its file.
  if (stream_ == nullptr) {
    throw std::runtime_error(path + ": cannot write: " + safefile::writeFailureReason(errno));
  }
}

HashFile::~HashFile() {
  // Standard output stays open; a file's stream is closed here only if finish() has not done so,
  // and before parts_ is destroyed.
  if (parts_ != nullptr && stream_ != nullptr) {
    std::fclose(stream_);
  }
}

// For a file, call this at most once: stream_ is null afterwards.
void HashFile::finish() {
  if (parts_ == nullptr) {
    if (std::fflush(stream_) != 0) {
      throw std::runtime_error(
          name_ + ": cannot write the frame hashes: " + safefile::writeFailureReason(errno));
    }
    return;
  }
  const bool flushed = std::fflush(stream_) == 0;
  // Saved because fclose may change errno before the message is made.
  const int error = errno;
  std::fclose(stream_);
  stream_ = nullptr;
  if (!flushed) {
    parts_->file.discard();
    throw std::runtime_error(
        name_ + ": cannot write the frame hashes: " + safefile::writeFailureReason(error));
  }
  const safefile::ReplaceResult committed = parts_->file.commit(false);
  if (!committed.ok()) {
    throw std::runtime_error(name_ + ": cannot write the frame hashes: " + committed.why);
  }
}

} // namespace vq::replay
