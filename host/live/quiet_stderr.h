// Keeps the libraries under SDL quiet for one scope: what they print on the standard error
// while SDL tries its sound drivers (ALSA's "cannot find card '0'" ...) goes nowhere, since
// SDL_GetError gives the reason that we report ourselves.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vq::host {

class QuietStderr {
public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) {
      ::dup2(null, STDERR_FILENO);
    }
    if (null >= 0) {
      ::close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr &) = delete;
  QuietStderr &operator=(const QuietStderr &) = delete;

private:
  int saved_ = -1;
};

} // namespace vq::host
