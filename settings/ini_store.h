// Our own INI profile store, portable C++ over the files of profile_file.h. It reads and writes
// profile files as the Windows profile-string functions do, with the text rules of ini_text.h,
// except where noted:
//
// Reading
//   - A file in UTF-16 (with its byte-order mark) is read as text (text_encoding.h), and a save
//     keeps it UTF-16.
//   - A load reads the file once and looks every key up in that one text, so the values come
//     from one version of the file even while others save it.
//   - A missing or unreadable file (profile_file.h), a missing section or key, or a null
//     section, key or path give the default text, without its trailing spaces (but never
//     without its first character) and one pair of quotes around it, cut the same way. A null
//     default text is the empty text. (The system treats a null section or key as a request for
//     the list of names instead.)
//
// Writing
//   - A save reads the file once, applies its writes in order to the text in memory, and
//     replaces the file once (profile_file.h: a temporary file, flushed and renamed over it). So
//     the file holds either all of a save's writes or none of them, and every byte that the
//     writes do not change stays as it was. A save that would not change the file leaves it
//     alone.
//   - Where no temporary file can be made beside the file (a folder we may not write) but the
//     file itself may be written, the save rewrites it in place instead (POSIX; profile_file.h
//     says what holds then).
//   - A write whose line would not read back as written (ini::canStore) or with a null key or
//     value is skipped; the others of the save are still made. The save fails, changing nothing,
//     when the file exists but cannot be both read and written (a folder, no permission, larger
//     than kMaxProfileBytes), when its folder is missing, or not writable while the file does
//     not exist yet, when a link on the way is not followed (profile_file.h), when the new text
//     is larger than the file size limit or a write fails, when the section or path is null or
//     the path empty, or when no write can be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/profile_file.h"
#include "settings/profile_store.h"

namespace vq {

// The text of the profile file at `path` as a load reads it (profile_file.h, text_encoding.h);
// false when the file is unreadable, and then, given `why`, why a file that exists was not read
// (left empty for a missing file). May throw std::bad_alloc.
bool readIniText(const char *path, std::string &text, std::string *why = nullptr);

// The look-ups of a load in `text`, the file's text, or in no file at all when it is null.
void lookUpIniValues(const std::string *text, const char *section, ProfileRead *reads,
                     size_t count) noexcept;

// The operations of kIniFileStore.
void loadIniValues(const char *section, ProfileRead *reads, size_t count,
                   const char *path) noexcept;
bool saveIniValues(const char *section, const ProfileWrite *writes, size_t count,
                   const char *path) noexcept;

// One key at a time: a load and a save of that key alone.
uint32_t readIniValue(const char *section, const char *key, const char *defaultText, char *buffer,
                      uint32_t bufferSize, const char *path) noexcept;
bool writeIniValue(const char *section, const char *key, const char *value,
                   const char *path) noexcept;

} // namespace vq
