/*
 * Chains two crc32() calls, the second continuing from the first's result, which equals one CRC
 * over the eight number bytes and the record joined.
 */
#include "records/record_checksum.h"

#include <zlib.h>

#include <array>

#include "records/little_endian.h"

namespace vq::records {

uint32_t recordChecksum(uint64_t frame, std::span<const uint8_t, kRecordSize> record) {
  std::array<uint8_t, sizeof(uint64_t)> number{};
  putLittle(std::span<uint8_t>(number), 0, frame);
  uLong crc = crc32(0L, number.data(), static_cast<uInt>(number.size()));
  crc = crc32(crc, record.data(), static_cast<uInt>(record.size()));
  return static_cast<uint32_t>(crc);
}

} // namespace vq::records
