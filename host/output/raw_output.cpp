/*
 * Sends each frame's bytes straight to the standard output descriptor, with no buffer in between,
 * so finish() has nothing to flush.
 */
#include "host/output/raw_output.h"

#include <unistd.h>

#include <cerrno>

#include "host/output/pipe_size.h"
#include "playerkit/host_error.h"
#include "safefile/write_failure.h"

namespace vq::host {

RawSink::RawSink(const RenderOptions &options, const InputFiles &inputs) {
  if (isatty(STDOUT_FILENO) == 1) {
    throw UsageError("-o -: standard output is a terminal; raw frames belong in a pipe or a file "
                     "(render ... -o - | other-program)");
  }
  inputs.refuseIfInput(STDOUT_FILENO, "-o -: standard output");
  // Asks for room for two RGBA frames: 1920 x 1080 gives 16,588,800 bytes. The casts come before
  // the multiplication, so it is done in size_t.
  enlargePipe(STDOUT_FILENO,
              2 * static_cast<size_t>(options.width) * static_cast<size_t>(options.height) * 4);
}

void RawSink::write(int64_t, std::span<const uint8_t> pixels) {
  const uint8_t *data = pixels.data();
  size_t left = pixels.size();
  // A pipe may accept only part of a frame; the loop then continues from the first unwritten byte.
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0) {
      // Interrupted before any byte was written, so the same range is tried again.
      if (errno == EINTR) {
        continue;
      }
      throw HostError(std::string("cannot write frames to standard output: ") +
                      (errno == EPIPE ? "the reading program has stopped"
                                      : safefile::writeFailureReason(errno)));
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

} // namespace vq::host
