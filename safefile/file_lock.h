// Advisory locks (flock) that are never waited on for ever (POSIX): anyone who may read a file
// can lock it and keep it locked.
#pragma once

namespace vq::safefile {

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on the open file, waiting up to about a second
// while another process holds it; false when it could not be had.
bool lockFile(int descriptor, int operation) noexcept;

} // namespace vq::safefile
