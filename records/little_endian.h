// Fixed-width numbers as little-endian bytes, whatever the machine's own byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace vq::records {

// The caller must leave sizeof(Number) bytes from `at` on, as nothing here checks the range. The
// uint32_t 0x01020304 is stored as 04 03 02 01.
template <typename Number> void putLittle(std::span<uint8_t> out, size_t at, Number value) {
  static_assert(sizeof(Number) <= 8);
  uint64_t bits = 0;
  if constexpr (sizeof(Number) == 8) {
    bits = std::bit_cast<uint64_t>(value);
  } else {
    // A type that is not 8 bytes must be exactly 4, or this bit_cast does not compile.
    bits = static_cast<uint64_t>(std::bit_cast<uint32_t>(value));
  }
  for (size_t i = 0; i < sizeof(Number); ++i) {
    out[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

template <typename Number> Number getLittle(std::span<const uint8_t> in, size_t at) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(Number); ++i) {
    // Widened before the shift, which reaches 56 for the eighth byte.
    bits |= static_cast<uint64_t>(in[at + i]) << (8 * i);
  }
  if constexpr (sizeof(Number) == 8) {
    return std::bit_cast<Number>(bits);
  } else {
    return std::bit_cast<Number>(static_cast<uint32_t>(bits));
  }
}

} // namespace vq::records
