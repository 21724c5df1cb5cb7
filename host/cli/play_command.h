// `velquorandine-preview play`: the command line of the live window.
//
//   velquorandine-preview play AUDIO [options]
//   velquorandine-preview play --demo [options]
#pragma once

#include "host/cli/command_options.h"
#include "host/live/live_session.h"

namespace CLI {
class App;
} // namespace CLI

namespace vq::host {

class PlayCommand {
public:
  // Adds the `play` subcommand and its options to `app`.
  explicit PlayCommand(CLI::App &app);

  // After parsing: whether `play` was the command given.
  bool chosen() const;

  // Checks the options and runs the window. Throws a UsageError for a bad option, a HostError
  // for any other failure; returns the exit status.
  int run();

private:
  CLI::App *command_;
  OptionSet set_;
  LiveOptions options_;
  FrameSize size_{options_.width, options_.height};
};

} // namespace vq::host
