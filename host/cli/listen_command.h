// `velquorandine-preview listen`: the live window drawing from a capture device.
//
//   velquorandine-preview listen [--device NAME] [options]
//   velquorandine-preview listen --list-devices
#pragma once

#include "host/cli/command_options.h"
#include "host/live/live_session.h"

namespace CLI {
class App;
} // namespace CLI

namespace vq::host {

class ListenCommand {
public:
  // Adds the `listen` subcommand and its options to `app`.
  explicit ListenCommand(CLI::App &app);

  // After parsing: whether `listen` was the command given.
  bool chosen() const;

  // Lists the devices, or checks the options and runs the window. Throws a UsageError for a bad
  // option, a HostError for any other failure; returns the exit status.
  int run();

private:
  CLI::App *command_;
  OptionSet set_;
  LiveOptions options_;
  FrameSize size_{options_.width, options_.height};
  bool listDevices_ = false;
};

} // namespace vq::host
