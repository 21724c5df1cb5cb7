// A pipe big enough for whole frames, so the writer does not stop every 64 KiB for the reader.
#pragma once

#include <cstddef>

namespace vq::host {

// If `fd` is a pipe, asks the kernel to make its buffer at least `bytes` long, settling for the
// largest size it allows (/proc/sys/fs/pipe-max-size, 1 MiB by default for a user). Does nothing
// to anything else.
void enlargePipe(int fd, size_t bytes);

} // namespace vq::host
