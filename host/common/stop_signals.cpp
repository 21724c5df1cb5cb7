#include "host/common/stop_signals.h"

#include <signal.h>

#include <csignal>

namespace vq::host {
namespace {

volatile std::sig_atomic_t caught = 0;

void onStop(int signal) { caught = signal; }

} // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal that whoever started us ignores stays ignored: a shell starts the background
    // jobs of a script with SIGINT ignored, so that the Ctrl-C meant for the foreground job
    // does not stop them too.
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
}

int stopSignal() { return caught; }

std::string signalName(int signal) {
  switch (signal) {
  case SIGINT:
    return "SIGINT";
  case SIGTERM:
    return "SIGTERM";
  default:
    return "signal " + std::to_string(signal);
  }
}

} // namespace vq::host
