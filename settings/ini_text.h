// Profile text in memory: how the lines of an INI profile read, and how a value is stored into
// it. These are the rules of the Windows profile-string functions (tests/windows_profile_test.cpp
// compares them on the same files), except where noted; ini_store.h adds the files around them.
//
// Reading
//   - The text is the file's as text_encoding.h gives it (UTF-16 files as UTF-8).
//   - Lines end with LF or CR LF; after the last LF, where no LF follows, a CR alone ends a
//     line. A UTF-8 byte-order mark at the start is skipped; other bytes are taken as they are
//     (no code pages).
//   - Blanks are space, tab, CR, LF, vertical tab, form feed and the end-of-file character
//     (0x1A). Every line is trimmed of them; blank lines are nothing.
//   - A line starting with '[' that has a ']' is a section line: the name is what stands between
//     the '[' and the last ']', trimmed; the rest of the line is ignored. Every other line is an
//     entry of the section above it (lines before the first section line belong to the section
//     without a name, asked for as ""): with an '=', the name is what stands before the first
//     '=', trimmed, and the value what follows it; without one, the whole line is the name and
//     there is no value. There are no comments: ";key=1" is the entry ";key", and a ';' inside a
//     value is part of it.
//   - A section or key name read from a line ends at its first NUL byte, after the trimming
//     (the system compares names as C strings): "[Velquorandine\0x]" is the section
//     "Velquorandine", "MaxHue\0=3" the key "MaxHue".
//   - Section and key names asked for are trimmed the same way; names compare ignoring ASCII case.
//     Only the first section of a name is searched (so "" never reaches a "[]" further down), and
//     the first entry of a name in it decides: without a value, it gives the default text.
//   - A value is read without its blanks around it, up to a NUL byte, and then without one pair
//     of matching quotes (" or ') around it; then it is cut to bufferSize - 1 characters.
//
// Writing
//   - Names and values are written without their leading blanks. An existing key (the first entry
//     of its name in the first section of its name) gets the new value in place: only the text
//     between the first and last non-blank character after its '=' is replaced (an entry without
//     '=' gets "=value"), so the spelling of the key and the spacing around '=' stay. A new key
//     is added as "key=value" after the last line of its section that is not blank (right after
//     the section line when there is none; at the start for the section without a name); a new
//     section "[section]" with its key is added at the end of the file; a new file is created.
//     New lines end like the first line that ends with LF (CR LF or LF), with CR in a file of CR
//     line endings alone, and with CR LF in a new file or one without any line ending; but a new
//     line that goes after the last LF, below lines there that end with a CR alone, ends with CR,
//     since an LF after those lines would join them into one. (A CR at the very end of a file is
//     a line ending, then, like any lone CR after the last LF.) A last line without a line ending
//     gets one before a new line is added after it. So a write never changes how any other line
//     of the file reads. Every other byte of the file stays as it was: blank lines, line endings
//     and spacing, which the system's rewrite of the whole file would drop.
//   - Lines that would not read back as written cannot be stored: a CR or LF anywhere, a NUL in
//     a section or key name, a key with '=', a key starting with a UTF-8 byte-order mark (on the
//     first line reading skips it), or a key starting with '[' when the key or the value holds a
//     ']'. (The system writes those lines all the same.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vq::ini {

// Names compare so: trimmed, ignoring ASCII case.
bool sameName(std::string_view a, std::string_view b) noexcept;

// An entry of a section, as reading sees it.
struct Entry {
  size_t line = 0;        // its line, counting from 1, as reading splits the text into lines
  std::string_view name;  // trimmed, up to a NUL
  bool hasValue = false;  // whether it has an '=' (without one, reading gives the default text)
  std::string_view value; // its value as reading sees it, before the cut to buffer size
};

// The entry that decides the value of `key` in `section` of `text`; nothing when the section or
// key is missing.
std::optional<Entry> findEntry(std::string_view text, std::string_view section,
                               std::string_view key) noexcept;

// Where the section that reading searches lies.
inline constexpr size_t kLaterSectionsKept = 8;
struct SectionLines {
  bool found = false; // the section is there ("" always is)
  size_t line = 0;    // the line of its section line (0 for "")
  // Later section lines of the same name, which reading never reaches: the first
  // kLaterSectionsKept of them, and how many there are.
  size_t later[kLaterSectionsKept] = {};
  size_t laterCount = 0;
};

// Calls visit(context, entry) for every entry of the section that reading searches for
// `section`, in order, and says where that section lies. What `visit` throws goes through.
using EntryVisitor = void (*)(void *context, const Entry &entry);
SectionLines visitSection(std::string_view text, std::string_view section, EntryVisitor visit,
                          void *context);

// The value of `key` in `section` of `text`, as reading sees it before the cut to buffer size;
// nothing when the section or key is missing.
std::optional<std::string_view> findValue(std::string_view text, std::string_view section,
                                          std::string_view key) noexcept;

// The default text as reading gives it: without trailing spaces (but never without its first
// character) and without one pair of matching quotes around it.
std::string_view fallbackValue(std::string_view defaultText) noexcept;

// Whether `section`, `key` and `value` can be written as described above.
bool canStore(std::string_view section, std::string_view key, std::string_view value) noexcept;

// `text` with `value` stored under `key` in `section`; the arguments must pass canStore().
std::string storeValue(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view value);

} // namespace vq::ini
