// Our own INI profile store, portable C++ with the two file-system calls that an atomic replace
// needs. It reads and writes profile files as the Windows profile-string functions do, with the
// text rules of ini_text.h, except where noted:
//
// Reading
//   - A missing or unreadable file (a folder, a device, no permission, larger than
//     kMaxProfileBytes), a missing section or key, or a null section, key or path give the
//     default text, without its trailing spaces (but never without its first character) and one
//     pair of quotes around it, cut the same way. A null default text is the empty text.
//     (The system treats a null section or key as a request for the list of names instead.)
//
// Writing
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
//     back as written (ini::canStore).
#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace vq
