// What kind of file a path names, in words for a message, for what may only be a regular file
// (a sound, a profile, a module to load): a FIFO would block whoever opens it, a device may never
// end, a folder is no file.
#pragma once

#include <sys/types.h>

#include <string>

namespace vq::safefile {

// Why a file of `mode` is not a regular file: "it is a folder", "it is a FIFO (named pipe), not a
// regular file", "it is a character device, not a regular file" ...; empty for a regular file.
std::string notRegularText(mode_t mode);

// The same for the file at `path`, followed through links, or why there is none there ("no such
// file", or the system's words); empty for a regular file.
std::string notARegularFile(const std::string &path);

} // namespace vq::safefile
