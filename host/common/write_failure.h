// Why a write failed, in the same words for every file the host writes.
//
// A write past the file size limit (RLIMIT_FSIZE, the shell's `ulimit -f`) raises SIGXFSZ, whose
// default action ends the process at once, leaving half-written temporary files behind. The
// host ignores that signal from the start, so such a write fails with EFBIG instead and the
// output that made it removes its temporary file and names the limit.
#pragma once

#include <string>

namespace vq::host {

// Sets SIGXFSZ to be ignored for the whole process (and the programs it starts, which then get
// the same error instead of the signal). Called once, first thing in main.
void ignoreFileSizeSignal();

// The reason for `error`, an errno value of a failed write: the system's text, except that
// EFBIG names the file size limit and its value.
std::string writeFailureReason(int error);

} // namespace vq::host
