// Our own INI profile store, portable C++ with the two file-system calls that an atomic replace
// needs. It reads and writes profile files as the Windows profile-string functions do
// (tests/windows_profile_test.cpp compares the two on the same files), except where noted:
//
// Reading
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
//   - Section and key names asked for are trimmed the same way; names compare ignoring ASCII case.
//     Only the first section of a name is searched (so "" never reaches a "[]" further down), and
//     the first entry of a name in it decides: without a value, it gives the default text.
//   - A value is read without its blanks around it, up to a NUL byte, and then without one pair
//     of matching quotes (" or ') around it; then it is cut to bufferSize - 1 characters.
//   - A missing or unreadable file (a folder, a device, no permission, larger than
//     kMaxProfileBytes), a missing section or key, or a null section, key or path give the
//     default text, without its trailing spaces (but never without its first character) and one
//     pair of quotes around it, cut the same way. A null default text is the empty text.
//     (The system treats a null section or key as a request for the list of names instead.)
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
//   - The file is replaced atomically: the new text goes into a temporary file in the same folder,
//     which is flushed to disk and renamed over the old file, keeping its permissions and, where
//     the system allows, its owner and group (without the right to give a file away the owner
//     becomes us, but the group stays where we belong to it) and, on Linux, its extended
//     attributes (so POSIX ACLs and security labels), those that cannot be copied left out. Being
//     a new file, it is no longer the file of other hard links to the old one: those keep the old
//     text. On POSIX systems symbolic links are followed as opening the path would follow them
//     (a relative target from the link's folder, at most 40 links deep), so the links stay and
//     the file they lead to is replaced, or made when a link leads to a file that is missing; a
//     link that cannot be read, or a longer chain, fails the write. A failure at any step leaves
//     the old file untouched and removes the temporary file. A write that would not change the
//     file leaves it alone.
//   - The write fails, changing nothing, when the file exists but cannot be both read and written
//     (a folder, no permission, larger than kMaxProfileBytes), when its folder is missing or
//     not writable, when an argument is null or the path empty, or when the line would not read
//     back as written: a CR or LF anywhere, a key with '=', or a key starting with '[' when the
//     key or the value holds a ']'. (The system writes those lines all the same.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/profile_store.h"

namespace vq {

// Profile files larger than this are treated as unreadable; reading them would only risk the
// host's memory.
inline constexpr size_t kMaxProfileBytes = size_t{256} * 1024 * 1024;

// The two operations of kIniFileStore.
uint32_t readIniValue(const char *section, const char *key, const char *defaultText, char *buffer,
                      uint32_t bufferSize, const char *path) noexcept;
bool writeIniValue(const char *section, const char *key, const char *value,
                   const char *path) noexcept;

// The rules above on profile text in memory, for the store and for its tests.
namespace ini {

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

} // namespace ini
} // namespace vq
