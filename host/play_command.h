// `velquorandine-preview play`: the command line of the live window.
//
//   velquorandine-preview play AUDIO [options]
//   velquorandine-preview play --demo [options]
#pragma once

#include <string>

#include "host/live_session.h"

namespace CLI {
class App;
}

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
  LiveOptions options_;
  std::string size_ = "960x540";
};

} // namespace vq::host
