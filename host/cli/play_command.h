// `velquorandine-preview play` and `listen`: the command lines of the live window.
//
//   velquorandine-preview play AUDIO [options]
//   velquorandine-preview play --demo [options]
//   velquorandine-preview listen [--device NAME] [options]
//   velquorandine-preview listen --list-devices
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
  // Adds the `play` subcommand (or with `listen` the `listen` one) and its options to `app`.
  explicit PlayCommand(CLI::App &app, bool listen = false);

  // After parsing: whether this command was the one given.
  bool chosen() const;

  // Checks the options and runs the window. Throws a UsageError for a bad option, a HostError
  // for any other failure; returns the exit status.
  int run();

private:
  CLI::App *command_;
  bool listen_;
  bool listDevices_ = false;
  LiveOptions options_;
  std::string size_ = "960x540";
  std::string bands_ = "log";
  double floorDb_ = 0.0;
  double ceilingDb_ = 0.0;
  CLI::Option *floorOption_ = nullptr;
  CLI::Option *ceilingOption_ = nullptr;
};

} // namespace vq::host
