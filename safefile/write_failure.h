// Why a write failed, in the same words for every file our programs write.
#pragma once

#include <string>

namespace vq::safefile {

// The reason for `error`, an errno value of a failed write: the system's text, except that
// EFBIG names the file size limit (RLIMIT_FSIZE, the shell's `ulimit -f`) and its value.
std::string writeFailureReason(int error);

} // namespace vq::safefile
