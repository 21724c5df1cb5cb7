// Work run in a child process (POSIX), for what must not happen to the test process itself:
// being ended by a signal, running as another user, running under a file size limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace vq::testing {

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
  bool exited = false;
  int status = -1; // the exit status when it exited
  int signal = 0;  // the signal that ended it otherwise

  std::string describe() const {
    return exited        ? "exited with " + std::to_string(status)
           : signal != 0 ? "ended by signal " + std::to_string(signal) + " (" +
                               std::string(strsignal(signal)) + ")"
                         : "lost";
  }
};

// Runs `work` in a child process, which exits with 0 when it returns true, 1 when it returns
// false; how the child ended.
inline ChildEnd inChild(const std::function<bool()> &work) {
  const pid_t child = fork();
  if (child < 0) {
    return {};
  }
  if (child == 0) {
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return {};
    }
  }
  ChildEnd end;
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// Runs `work` in a child process under a file size limit of `fileSizeLimit` bytes, with SIGXFSZ
// at its default action and unblocked, as a program that has never heard of the limit has it:
// a write past the limit that raised the signal would end the child. The child exits with 0
// when `work` returns true, 1 when it returns false (2 when the limit cannot be set).
inline ChildEnd underFileSizeLimit(rlim_t fileSizeLimit, const std::function<bool()> &work) {
  return inChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
    const struct rlimit limit { fileSizeLimit, fileSizeLimit };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(2);
    }
    return work();
  });
}

} // namespace vq::testing
