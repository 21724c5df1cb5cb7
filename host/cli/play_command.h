// `velquorandine-preview play`: the command line of the live window.
//
//   velquorandine-preview play AUDIO [options]
//   velquorandine-preview play --demo [options]
#pragma once

#include <string>

#include "host/live/live_session.h"

namespace CLI {
class App;
class Option;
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
  LiveOptions options_;
  std::string size_ = "960x540";
  std::string bands_ = "log";
  double floorDb_ = 0.0;
  double ceilingDb_ = 0.0;
  CLI::Option *floorOption_ = nullptr;
  CLI::Option *ceilingOption_ = nullptr;
};

} // namespace vq::host
