#include "records/record_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "records/record_format.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vq::records {
namespace {

[[noreturn]] void refuse(const std::string &path, int error) {
  throw RecordError(path + ": " +
                    (error == ENOENT || error == ENOTDIR ? "no such file" : std::strerror(error)));
}

} // namespace

std::FILE *openRecordFile(const std::string &path) {
#if defined(_WIN32)
  // Windows opens named pipes and devices only under names of their own (\\.\pipe\...), which
  // the check below refuses as well.
  const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  // Without blocking, so that a FIFO with no writer cannot hang us before the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
  if (fd < 0) {
    refuse(path, errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG) {
    ::close(fd);
    throw RecordError(path + ": not a regular file");
  }
  std::FILE *stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    refuse(path, error);
  }
  return stream;
}

} // namespace vq::records
