// The names of the temporary files that every file we replace is written under first.
//
// A temporary file sits beside the file it will replace, named ".NAME.vq-part~RANDOM.EXT" for
// NAME.EXT: hidden, its extension kept (for libraries that choose a format by it), and RANDOM
// 16 letters and digits. Only a name of exactly that shape counts as one of ours; a name a person
// might give a file (".mine.vq-backup.txt") does not. Where the file system allows, the file also
// carries a mark set when it is made (temporary_files.h), which the clean-up checks as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vq::safefile {

inline constexpr std::string_view kTemporaryMarker = ".vq-part~";
inline constexpr size_t kTemporaryRandomChars = 16;

// The temporary name for a file named `finalName` (no folder), its random part made from
// `random`.
std::string temporaryName(std::string_view finalName,
                          const unsigned char (&random)[kTemporaryRandomChars]);

// Whether `name` (no folder) is of the shape temporaryName makes.
bool isTemporaryName(std::string_view name) noexcept;

} // namespace vq::safefile
