/*
 * Wraps a stdio stream as the source or sink of a record file's bytes; the returned functions copy
 * the name but hold only the stream's pointer, so the stream must outlive their use.
 */
#include "records/record_stream.h"

#include <cerrno>
#include <cstring>

#include "records/record_format.h"
#include "safefile/write_failure.h"

namespace vq::records {

ReadBytes readFrom(std::FILE *stream, const std::string &file) {
  return [stream, file](uint8_t *out, size_t size) {
    const size_t got = std::fread(out, 1, size, stream);
    // Bytes read before an error are still handed over; the error flag stays set, so a later call
    // that gets nothing throws.
    if (got == 0 && std::ferror(stream) != 0) {
      throw RecordError(file + ": cannot read: " + std::strerror(errno));
    }
    return got;
  };
}

WriteBytes writeTo(std::FILE *stream, const std::string &file) {
  return [stream, file](const uint8_t *bytes, size_t size) {
    if (size > 0 && std::fwrite(bytes, 1, size, stream) != size) {
      throw RecordError(file + ": cannot write: " + safefile::writeFailureReason(errno));
    }
  };
}

} // namespace vq::records
