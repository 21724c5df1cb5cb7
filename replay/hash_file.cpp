#include "replay/hash_file.h"

#include <cerrno>
#include <stdexcept>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "loader/platform_path.h"
#else
#include <unistd.h>

#include "safefile/file_identity.h"
#include "safefile/replacing_file.h"
#include "safefile/write_failure.h"
#endif

namespace vq::replay {

#if defined(_WIN32)

struct HashFile::Parts {
  std::string path; // removed unless finished
};

HashFile::HashFile(const std::string &path, const std::vector<std::string> &) {
  if (path.empty() || path == "-") {
    _setmode(_fileno(stdout), _O_BINARY); // "\n", not "\r\n", so the lines match everywhere
    stream_ = stdout;
    name_ = "standard output";
    return;
  }
  name_ = path;
  stream_ = std::fopen(loader::platformPath(path).c_str(), "wb");
  if (stream_ == nullptr) {
    throw std::runtime_error(path + ": cannot write");
  }
  parts_ = std::make_unique<Parts>(Parts{loader::platformPath(path)});
}

HashFile::~HashFile() {
  if (parts_ != nullptr) {
    std::fclose(stream_);
    // A file of hashes that stops short of the last frame would pass for a shorter record.
    std::remove(parts_->path.c_str());
  }
}

void HashFile::finish() {
  if (parts_ == nullptr) {
    if (std::fflush(stream_) != 0) {
      throw std::runtime_error(name_ + ": cannot write the frame hashes");
    }
    return;
  }
  const bool closed = std::fclose(stream_) == 0;
  parts_.reset();
  if (!closed) {
    std::remove(loader::platformPath(name_).c_str());
    throw std::runtime_error(name_ + ": cannot write the frame hashes");
  }
}

#else

struct HashFile::Parts {
  safefile::InputFiles inputs;
  safefile::ReplacingFile file;
};

HashFile::HashFile(const std::string &path, const std::vector<std::string> &inputs) {
  if (path.empty() || path == "-") {
    stream_ = stdout;
    name_ = "standard output";
    return;
  }
  name_ = path;
  parts_ = std::make_unique<Parts>();
  for (const std::string &input : inputs) {
    parts_->inputs.add(input);
  }
  const safefile::ReplaceResult opened = parts_->file.open(path, parts_->inputs, true);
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
  const int own = dup(parts_->file.descriptor());
  stream_ = own < 0 ? nullptr : fdopen(own, "wb");
  if (stream_ == nullptr) {
    if (own >= 0) {
      close(own);
    }
    throw std::runtime_error(path + ": cannot write: " + safefile::writeFailureReason(errno));
  }
}

HashFile::~HashFile() {
  if (parts_ != nullptr && stream_ != nullptr) {
    std::fclose(stream_);
  }
}

void HashFile::finish() {
  if (parts_ == nullptr) {
    if (std::fflush(stream_) != 0) {
      throw std::runtime_error(
          name_ + ": cannot write the frame hashes: " + safefile::writeFailureReason(errno));
    }
    return;
  }
  const bool flushed = std::fflush(stream_) == 0;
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

#endif

} // namespace vq::replay
