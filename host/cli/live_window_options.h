// What `play` and `listen` share: the options of the live window itself (profile, screenshots,
// size, rate, module, bands, levels) and the checks and start that follow parsing.
#pragma once

#include <CLI/CLI.hpp>

#include "host/cli/command_options.h"
#include "host/live/live_session.h"

namespace vq::host {

// Adds the live window's options to `command` through `set`, writing into `options` and `size`.
void addLiveWindowOptions(CLI::App &command, OptionSet &set, LiveOptions &options, FrameSize &size);

// After parsing: finishes `set`'s checks (which write into `parsed` and `size`), then runs the
// window with a copy of `parsed` holding `size`, once the screenshot folder is checked. Throws a
// UsageError for a bad option; returns the exit status.
int runLiveWindow(OptionSet &set, const LiveOptions &parsed, const FrameSize &size);

} // namespace vq::host
