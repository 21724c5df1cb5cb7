// Where a record file's bytes come from and go to: a function, so that a file, a memory buffer
// or a fuzzer's input serve alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vq::records {

// Reads up to `size` bytes into `out` and returns how many it read: 0 only at the end. Throws a
// RecordError when the bytes cannot be read.
using ReadBytes = std::function<size_t(uint8_t *out, size_t size)>;
// Writes all `size` bytes or throws a RecordError.
using WriteBytes = std::function<void(const uint8_t *bytes, size_t size)>;

// The same over a stdio stream that the caller keeps open; `file` names it in messages.
ReadBytes readFrom(std::FILE *stream, const std::string &file);
WriteBytes writeTo(std::FILE *stream, const std::string &file);

} // namespace vq::records
