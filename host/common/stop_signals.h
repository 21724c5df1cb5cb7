// SIGINT and SIGTERM stop a render cleanly: the handler only notes the signal, the render
// checks for it between frames, removes what it has written and says so.
#pragma once

#include <string>

#include "playerkit/host_error.h"

namespace vq::host {

// Installs the handlers (without SA_RESTART, so a blocking write returns early), except for a
// signal that was ignored when the program started, which stays ignored.
void catchStopSignals();

// The signal that asked us to stop, or 0.
int stopSignal();

// Thrown by the render when a stop signal came; main exits with 128 + the signal's number.
class Stopped : public HostError {
public:
  Stopped(int signal, const std::string &message) : HostError(message), signal_(signal) {}
  int signal() const { return signal_; }

private:
  int signal_;
};

// "SIGINT", "SIGTERM".
std::string signalName(int signal);

} // namespace vq::host
