// Our own INI profile store, portable C++ with the two file-system calls that an atomic replace
// needs. It behaves like the Windows profile-string functions where the module relies on them:
//
// Reading
//   - A section starts at a line whose first non-blank character is '['; its name runs to the
//     first ']' (or to the end of the line when there is none). A key line is any other line with
//     an '=' that does not start with ';': the name is what stands before the first '=', the value
//     what follows it. Lines starting with ';' are comments and never keys; lines without '=' are
//     ignored. Lines end with LF or CR LF; a UTF-8 byte-order mark at the start is skipped.
//   - Blanks (space, tab, CR, vertical tab, form feed) around names and values are trimmed, also
//     around the section and key asked for. Names compare ignoring ASCII case.
//   - A NUL byte ends a value; then the value is trimmed, and a value enclosed in one pair of
//     matching quotes (" or ') is read without them. There are no inline comments: a ';' inside
//     a value is part of it. Then the value is cut to bufferSize - 1 characters.
//   - The first of duplicate keys wins, and only the first of duplicate sections is searched.
//   - A missing or unreadable file (a folder, a device, no permission, larger than
//     kMaxProfileBytes), a missing section or key, or a null section, key or path give the
//     default text, cut the same way and without trailing spaces or tabs. A null default text
//     is the empty text.
//
// Writing
//   - An existing key (the first of its name in the first section of its name) gets the new value
//     in place: only the text between the first and last non-blank character after its '=' is
//     replaced, so the spelling of the key and the spacing around '=' stay. A new key is added
//     as "key=value" after the last key line of its section (right after the section line when it
//     has none); a new section "[section]" with its key is added at the end of the file; a new
//     file is created. New lines end like the first line of the file (CR LF or LF); LF in a new
//     file or one without any line ending. A last line without a line ending gets one before a
//     new line is added after it. Every other byte of the file stays as it was.
//   - The file is replaced atomically: the new text goes into a temporary file in the same folder,
//     which is flushed to disk and renamed over the old file, keeping its permissions (and, where
//     the system allows, its owner). On POSIX systems a symbolic link is followed, so the link
//     stays and its target is replaced. A failure at any step leaves the old file untouched and
//     removes the temporary file. A write that would not change the file leaves it alone.
//   - The write fails, changing nothing, when the file exists but cannot be both read and written
//     (a folder, no permission, larger than kMaxProfileBytes), when its folder is missing or
//     not writable, when an argument is null or the path empty, or when the names or the value
//     cannot be stored as one line: an empty section or key name, a section name with ']', a key
//     name with '=' or starting with '[' or ';', or a CR or LF anywhere.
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

// Whether `section`, `key` and `value` can be written as described above.
bool canStore(std::string_view section, std::string_view key, std::string_view value) noexcept;

// `text` with `value` stored under `key` in `section`; the arguments must pass canStore().
std::string storeValue(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view value);

} // namespace ini
} // namespace vq
