#include "host/render/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/host_error.h"
#include "records/record_reader.h"

namespace vq::host {
namespace {

// Opened without blocking, so that a FIFO with no writer cannot hang us, and kept only if it
// is a regular file.
std::FILE *openRegularFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw HostError(path + ": " +
                    (errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw HostError(path + ": not a regular file");
  }
  std::FILE *stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    ::close(fd);
    throw HostError(path + ": " + std::strerror(errno));
  }
  return stream;
}

} // namespace

RecordFile::RecordFile(const std::string &path) : path_(path), stream_(openRegularFile(path)) {
  try {
    reader_ = std::make_unique<records::RecordReader>(path, records::readFrom(stream_, path));
  } catch (const records::RecordError &error) {
    std::fclose(stream_);
    throw HostError(error.what());
  }
}

RecordFile::~RecordFile() {
  reader_.reset();
  std::fclose(stream_);
}

const records::RecordHeader &RecordFile::header() const { return reader_->header(); }

FrameRate RecordFile::frameRate() const {
  const records::RecordHeader &h = header();
  const FrameRate rate(static_cast<int32_t>(h.fpsNumerator),
                       static_cast<int32_t>(h.fpsDenominator));
  if (rate.perSecond() > kMaxFps || rate.perSecond() * kMinFrameSeconds < 1.0 ||
      rate.denominator > kMaxRateDenominator) {
    throw HostError(path_ + ": recorded at " + frameRateText(rate) +
                    " frames per second, beyond what --fps takes");
  }
  return rate;
}

int64_t RecordFile::frameCount() const { return static_cast<int64_t>(header().frameCount); }

void RecordFile::record(int64_t frame, std::span<uint8_t, VQ_ANALYSIS_RECORD_SIZE> out) {
  try {
    while (reader_->nextFrame() <= static_cast<uint64_t>(frame)) {
      if (!reader_->next(out)) {
        throw HostError(path_ + ": no frame " + std::to_string(frame));
      }
    }
  } catch (const records::RecordError &error) {
    throw HostError(error.what());
  }
}

} // namespace vq::host
