/*
 * Sets up the listen subcommand and runs it. The constructor binds the options to the object's own
 * members, parsing fills them, and run() then either names the capture devices or hands the
 * options to the live window. The object therefore has to stay in place from construction until
 * run() has returned.
 */
#include "host/cli/listen_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "host/cli/help_examples.h"
#include "host/cli/live_window_options.h"
#include "host/live/captured_sound.h"
#include "host/live/live_keys.h"
#include "playerkit/host_error.h"
#include "playerkit/loudness.h"
#include "playerkit/loudness_follower.h"
#include "playerkit/shown_text.h"

namespace vq::host {
namespace {

// Puts the loudness follower's constants into the help, so the text changes with them. The
// arguments have to keep the order of the format's placeholders, and %.0f shows no decimals: a
// constant of 2.4 would read as 2. snprintf cuts off what exceeds the buffer, so a longer
// paragraph may need a larger one.
std::string listenNotes() {
  char follow[600];
  std::snprintf(follow, sizeof follow,
                R"(
Since the sound is not known in advance, the decibel window follows the recent loudness (a
loudness follower): its ceiling %.0f dB above the EBU R 128 short-term loudness (the last %.0f s,
measured by libebur128), read every %.1f s, and its floor %.0f dB below the ceiling. It goes up
at once with a louder passage and down by at most %.0f dB a second, and stays where it is
through silence (below %.0f LUFS). --db-floor and --db-ceiling fix an end instead.
)",
                kCeilingAboveLoudness, kShortTermSeconds, kFollowStepSeconds, kWindowSpan,
                kFallDbPerSecond, kQuietestLufs);
  return "\nKeys:\n" + liveKeysHelp(LiveKeySet::Listen) + R"(
listen draws what a capture device hears, through SDL's audio capture: a microphone, or a
sound server's monitor source, which holds what the machine plays (a browser, a music player,
a call). --list-devices names the devices; without --device the monitor of the default output
is taken where the server has one (PulseAudio names it "Monitor of " and the output's name),
else SDL's default capture device. SDL_AUDIODRIVER chooses SDL's driver (pulseaudio, pipewire,
alsa, ...).

The bars are render's, from the newest sound, which the analysis reads 46 ms beyond the sample
it draws: the picture is that much behind what the device hears.
)" + bandsNote() +
         follow;
}

} // namespace

// set_ is made from *command_, so command_ has to be declared before it in the class: members are
// initialised in the order of declaration, not in the order written here.
ListenCommand::ListenCommand(CLI::App &app)
    : command_(app.add_subcommand("listen", "Draw the analyser live from a capture device: a "
                                            "microphone, or what the machine plays")),
      set_(*command_) {
  LiveOptions &options = options_;
  options.listen = true;
  command_->add_option("--device", options.device,
                       "The capture device, as --list-devices names it (default: the monitor of "
                       "the default output)");
  command_->add_flag("--list-devices", listDevices_, "Name the capture devices and end");
  addLiveWindowOptions(*command_, set_, options, size_);
  command_->add_flag("--stats", options.stats,
                     "Print once a second and at the end: frames drawn and skipped, render time "
                     "per frame");
  // The examples come first, then the notes, which begin with a newline of their own that leaves a
  // blank line between the two.
  command_->footer("\n" + helpExamples("listen") + listenNotes());
}

// True once the command line has named this subcommand, so it means something only after parsing.
bool ListenCommand::chosen() const { return command_->parsed(); }

int ListenCommand::run() {
  // Listing ends the command before set_ is used, so this path opens no window and runs none of
  // the set's checking steps.
  if (listDevices_) {
    for (const std::string &device : captureDevices()) {
      std::printf("%s\n", shownText(device).c_str());
    }
    return 0;
  }
  // The set goes along with the options because its steps have not been run here; the texts given
  // for the window's options reach their targets only through them.
  return runLiveWindow(set_, options_, size_);
}

} // namespace vq::host
