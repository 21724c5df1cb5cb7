// The header of a record file as bytes, and back (the layout is in record_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/record_format.h"

namespace vq::records {

// The bytes that begin the file: magic, version and header size.
inline constexpr size_t kHeaderStartSize = 16;

// The whole header of `header`, checksum included. Throws a RecordError naming `file` for a
// header that this format cannot hold or a reader would refuse.
std::vector<uint8_t> headerBytes(const RecordHeader &header, const std::string &file);

// Checks the first kHeaderStartSize bytes of `file` and returns the header size they give.
// Throws a RecordError for another kind of file, a version newer than kFormatVersion (naming
// it), or a header size that no version-1 header has.
uint32_t headerSize(std::span<const uint8_t, kHeaderStartSize> start, const std::string &file);

// The header from its `bytes` (headerSize() of them), checked: checksum, every field in range.
// Throws a RecordError naming `file` and what is wrong.
RecordHeader parseHeader(std::span<const uint8_t> bytes, const std::string &file);

// Why a header's fields cannot be a record file's, or empty.
std::string headerProblem(const RecordHeader &header);

} // namespace vq::records
