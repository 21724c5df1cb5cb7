// The checksum that follows each record in the stream: CRC-32 of the frame number (a
// little-endian uint64) and then the record, so a record altered or out of its place is caught.
#pragma once

#include <cstdint>
#include <span>

#include "records/record_format.h"

namespace vq::records {

inline constexpr size_t kChecksumBytes = 4;

uint32_t recordChecksum(uint64_t frame, std::span<const uint8_t, kRecordSize> record);

} // namespace vq::records
