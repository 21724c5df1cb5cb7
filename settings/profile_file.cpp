/*
 * Builds and recognises temporary file names from one shared set of constants, so a name made here
 * is also accepted here.
 */
#include "settings/profile_file.h"

namespace vq {
namespace {

constexpr std::string_view kTemporaryPrefix = ".vq-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr size_t kTemporaryDigits = 2 * kTemporaryRandomBytes;

} // namespace

// ".vq-<16 hexadecimal digits>.tmp": hidden on POSIX, and unlike any name of a profile.
std::string temporaryFileName(const unsigned char (&random)[kTemporaryRandomBytes]) {
  std::string name(kTemporaryPrefix);
  for (const unsigned char byte : random) {
    // High half first: byte 0x3a becomes "3a".
    name += kHexDigits[byte >> 4];
    name += kHexDigits[byte & 0xF];
  }
  return name.append(kTemporarySuffix);
}

bool isTemporaryFileName(std::string_view name) noexcept {
  // The exact length, 4 + 16 + 4 = 24, is tested first, so prefix and suffix cannot overlap.
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  // Upper-case digits are refused, as names are only made with lower-case ones.
  return name.substr(kTemporaryPrefix.size(), kTemporaryDigits).find_first_not_of(kHexDigits) ==
         std::string_view::npos;
}

} // namespace vq
