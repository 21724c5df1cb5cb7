// How the bytes of a profile file become the text that the INI rules (ini_text.h) read, and how a
// changed text goes back into those bytes.
//
//   - A file that starts with the UTF-16 byte-order mark, FF FE (little-endian) or FE FF
//     (big-endian), holds UTF-16 after the mark: its text is the mark and the code units that
//     follow it as UTF-8 (so reading skips that mark, and a second one is a character). A pair of
//     surrogates is one character; a surrogate without its partner is written as the three bytes
//     UTF-8 would give its number (so the text goes back to the same bytes); a NUL code unit is a
//     NUL byte, so a value still ends there. An odd byte at the very end is read as a code unit
//     of its own, as the system reads it, and written back as one (two bytes).
//   - Any other file is its bytes (a UTF-8 byte-order mark is left for the INI rules to skip).
//
// The system's profile functions give the characters of a UTF-16 file in the ANSI code page;
// ours give UTF-8, as every other text here is taken as it is. The two agree on every character
// that can be part of a number or a name of ours, all of which are ASCII.
#pragma once

#include <string>
#include <string_view>

namespace vq::ini {

enum class Encoding {
  Bytes,       // the text is the file's bytes
  Utf16Little, // FF FE, then UTF-16LE
  Utf16Big,    // FE FF, then UTF-16BE
};

// The encoding of a file that holds `bytes`.
Encoding encodingOf(std::string_view bytes) noexcept;

// The text of a file of that encoding, as reading sees it. May throw std::bad_alloc.
std::string decodedText(std::string_view bytes, Encoding encoding);

// The bytes of a file of that encoding that holds `text`: the inverse of decodedText, mark
// included, for every text decodedText gives. May throw std::bad_alloc.
std::string encodedText(std::string_view text, Encoding encoding);

} // namespace vq::ini
