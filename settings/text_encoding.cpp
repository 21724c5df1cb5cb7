/*
 * Turns the bytes of a UTF-16 file into UTF-8 text and back, and copies the bytes of other files
 * unchanged. encodingOf picks the encoding from the first two bytes; that value then goes to
 * decodedText, which skips those bytes unchecked, and to encodedText, which writes the mark anew.
 * Decoding joins surrogate pairs into one code point, and encoding splits points from 0x10000 up
 * into pairs again.
 */
#include "settings/text_encoding.h"

#include <cstdint>

namespace vq::ini {
namespace {

constexpr std::string_view kLittleMark = "\xFF\xFE";
constexpr std::string_view kBigMark = "\xFE\xFF";
// The UTF-16 mark in UTF-8, which reading skips at the start of the text.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// `at` must lie inside `bytes`. The bytes 41 30 give 0x3041 in little-endian order and 0x4130 in
// big-endian.
uint32_t codeUnitAt(std::string_view bytes, size_t at, Encoding encoding) noexcept {
  const uint32_t first = static_cast<unsigned char>(bytes[at]);
  if (at + 1 == bytes.size()) {
    return first; // an odd byte at the end
  }
  const uint32_t second = static_cast<unsigned char>(bytes[at + 1]);
  return encoding == Encoding::Utf16Little ? first | second << 8 : first << 8 | second;
}

constexpr bool isHighSurrogate(uint32_t unit) noexcept { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool isLowSurrogate(uint32_t unit) noexcept { return unit >= 0xDC00 && unit < 0xE000; }

// A lone surrogate gets no special case: 0xD800 falls in the three-byte branch and becomes ED A0
// 80.
void appendUtf8(std::string &text, uint32_t point) {
  if (point < 0x80) {
    text += static_cast<char>(point);
  } else if (point < 0x800) {
    text += static_cast<char>(0xC0 | point >> 6);
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    text += static_cast<char>(0xE0 | point >> 12);
    text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | point >> 18);
    text += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (point & 0x3F));
  }
}

void appendUnit(std::string &bytes, uint32_t unit, Encoding encoding) {
  const char low = static_cast<char>(unit & 0xFF);
  const char high = static_cast<char>(unit >> 8);
  bytes += encoding == Encoding::Utf16Little ? low : high;
  bytes += encoding == Encoding::Utf16Little ? high : low;
}

// The next character of UTF-8 `text` at `at`, as decodedText writes them (surrogates alone
// included), and its length in bytes. A byte that starts no such character stands for itself;
// decodedText never writes one.
uint32_t pointAt(std::string_view text, size_t at, size_t &length) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  length = 1;
  if (size == 1 || at + size > text.size()) {
    return lead;
  }
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 82
  // AC starts from 2, then gives 0x82 and 0x20AC.
  uint32_t point = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return lead;
    }
    point = point << 6 | (next & 0x3F);
  }
  length = size;
  return point;
}

} // namespace

Encoding encodingOf(std::string_view bytes) noexcept {
  // substr shortens its result instead of failing, so an empty or one-byte file matches neither
  // mark and is Bytes.
  if (bytes.substr(0, 2) == kLittleMark) {
    return Encoding::Utf16Little;
  }
  if (bytes.substr(0, 2) == kBigMark) {
    return Encoding::Utf16Big;
  }
  return Encoding::Bytes;
}

std::string decodedText(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::Bytes) {
    return std::string(bytes);
  }
  std::string text(kUtf8Mark);
  text.reserve(bytes.size() + kUtf8Mark.size());
  for (size_t at = 2; at < bytes.size(); at += 2) {
    const uint32_t unit = codeUnitAt(bytes, at, encoding);
    if (isHighSurrogate(unit) && at + 3 < bytes.size()) {
      const uint32_t next = codeUnitAt(bytes, at + 2, encoding);
      if (isLowSurrogate(next)) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of two below
        // passes over the low half, which would otherwise be written again by itself.
        appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        at += 2;
        continue;
      }
    }
    appendUtf8(text, unit);
  }
  return text;
}

std::string encodedText(std::string_view text, Encoding encoding) {
  if (encoding == Encoding::Bytes) {
    return std::string(text);
  }
  std::string bytes(encoding == Encoding::Utf16Little ? kLittleMark : kBigMark);
  // Enough for any text: one to three bytes of UTF-8 become one two-byte unit, and four bytes
  // become two units.
  bytes.reserve(2 + text.size() * 2);
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    text.remove_prefix(kUtf8Mark.size());
  }
  for (size_t at = 0; at < text.size();) {
    size_t length = 1;
    const uint32_t point = pointAt(text, at, length);
    if (point >= 0x10000) {
      appendUnit(bytes, 0xD800 + ((point - 0x10000) >> 10), encoding);
      appendUnit(bytes, 0xDC00 + ((point - 0x10000) & 0x3FF), encoding);
    } else {
      appendUnit(bytes, point, encoding);
    }
    at += length;
  }
  return bytes;
}

} // namespace vq::ini
