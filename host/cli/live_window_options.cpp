/*
 * Registers the window options that play and listen share, then turns the parsed values into a
 * running session. The set's checks, the merging of the size and the folder check all come before
 * the session starts.
 */
#include "host/cli/live_window_options.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "playerkit/host_error.h"

namespace vq::host {

void addLiveWindowOptions(CLI::App &command, OptionSet &set, LiveOptions &options,
                          FrameSize &size) {
  addProfileOption(set, options.profile, ProfileUse::MadeIfMissing,
                   "Settings profile, loaded through the module's loadSettings and reloaded "
                   "when it changes (made if missing)");
  command.add_option("--shots", options.shots, "Folder for the screenshots of key S");
  addSizeOption(set, size, "The window's first size");
  addScaleOptions(set, options.scale);
  addFrameRateOption(set, options.fps, "the display's rate");
  addModuleOption(set, options.modulePath);
  addBandsOption(set, options.bands);
  addLevelOptions(set, options.levels);
}

int runLiveWindow(OptionSet &set, const LiveOptions &parsed, const FrameSize &size) {
  set.finish();
  // Copied only after finish(), which may still write into parsed and size through the references
  // the options hold; an earlier copy would miss those values.
  LiveOptions options = parsed;
  options.width = size.width;
  options.height = size.height;
  std::error_code error;
  // With an error_code, is_directory returns false instead of throwing, so a path that cannot be
  // examined, or is a plain file, gets this message too.
  if (!options.shots.empty() && !std::filesystem::is_directory(options.shots, error)) {
    throw UsageError("--shots: the folder '" + options.shots + "' does not exist");
  }
  runLiveSession(options);
  return 0;
}

} // namespace vq::host
