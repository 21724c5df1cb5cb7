// Writes that meet the file size limit without ending the process, and the words for it (POSIX).
//
// Writing past the file size limit (RLIMIT_FSIZE, the shell's `ulimit -f`) raises SIGXFSZ in the
// writing thread, and that signal's default action ends the process: for the module, the media
// player that asked it to save. So a save refuses a text larger than the limit before it makes
// anything (withinFileSizeLimit), and makes every write through writeAt, which blocks the signal
// in this thread for the length of the write: a write that meets the limit all the same (one
// lowered meanwhile by another thread) then fails with EFBIG, as any failed write does, and the
// signal it raised is taken back before the thread's signal mask is restored, so the caller
// never sees it.
//
// Taken back only when it is provably ours: only when one of our writes failed with EFBIG, and
// only when no SIGXFSZ was pending before the write began. A SIGXFSZ pending before is not ours
// (the caller had blocked the signal, or it could not be pending); as signals of one kind do not
// queue, ours has then merged into it or stands beside it as one more of the same kind, and the
// two cannot be told apart, so nothing is taken: the caller finds the signal it had, when it
// unblocks it. One that another process sends in the same moment is taken for ours.
//
// A program of ours (not the module, which must leave its player's signals alone) ignores
// SIGXFSZ from the start instead, so that every write past the limit, also one made by a library,
// fails with EFBIG; every such failure is then told in the same words (write_failure.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace vq::safefile {

// Whether a file of `size` bytes stays within this process's file size limit (also when the
// limit cannot be read: the write is then still made through writeAt).
bool withinFileSizeLimit(size_t size) noexcept;

// Writes all of `contents` at `offset` of the open file, retrying short writes; false when a
// write fails (errno says why: EFBIG at the file size limit). Never raises SIGXFSZ in the
// caller (see above).
bool writeAt(int descriptor, std::string_view contents, off_t offset) noexcept;

// Sets SIGXFSZ to be ignored for the whole process (and the programs it starts, which then get
// the same error instead of the signal). Called once, first thing in a program's main.
void ignoreFileSizeSignal() noexcept;

} // namespace vq::safefile
