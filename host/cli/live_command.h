// `velquorandine-preview play` and `velquorandine-preview listen`: the command line of the live
// window, drawing a file as it plays or what a capture device hears.
//
//   velquorandine-preview play AUDIO [options]
//   velquorandine-preview play --demo [options]
//   velquorandine-preview listen [--device NAME] [options]
//   velquorandine-preview listen --list-devices
#pragma once

#include "host/cli/command_options.h"
#include "host/live/live_session.h"

namespace CLI {
class App;
} // namespace CLI

namespace vq::host {

// Where the live window's sound comes from, which makes the command `play` or `listen`.
enum class LiveSource {
  PlayedFile,    // play: a file (or the demo signal), played as it is drawn
  CaptureDevice, // listen: what a capture device hears
};

class LiveCommand {
public:
  // Adds the subcommand for `source` and its options to `app`: the source's own, then the live
  // window's (live_window_options).
  LiveCommand(CLI::App &app, LiveSource source);

  // After parsing: whether this command was the one given.
  bool chosen() const;

  // Lists the devices (listen --list-devices), or checks the options and runs the window.
  // Throws a UsageError for a bad option, a HostError for any other failure; returns the exit
  // status.
  int run();

private:
  LiveSource source_;
  CLI::App *command_;
  OptionSet set_;
  LiveOptions options_;
  FrameSize size_{options_.width, options_.height};
  bool listDevices_ = false;
};

} // namespace vq::host
