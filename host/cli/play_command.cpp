/*
 * Registers the play subcommand with CLI11 and, once the command line is parsed, starts the live
 * window. The constructor ties options to members, so parsing fills those members in place and
 * run() reads them later. The order is therefore construct, parse, ask chosen(), then run().
 */
#include "host/cli/play_command.h"

#include <CLI/CLI.hpp>

#include <string>

#include "host/cli/help_examples.h"
#include "host/cli/live_window_options.h"
#include "host/live/live_keys.h"
#include "playerkit/host_error.h"

namespace vq::host {
namespace {

// Line breaks inside the raw strings are part of the returned text, so rewrapping them here
// changes the help.
std::string playNotes() {
  return "\nKeys:\n" + liveKeysHelp() + R"(
Each frame is drawn from the 512 samples per channel around the sample being heard as it is
drawn: the sound device's position, corrected for its queue. Without a sound device the sound
goes to SDL's dummy driver, which keeps time silently (SDL_AUDIODRIVER=dummy asks for it).
A frame that is late by more than a frame period is dropped, not shown late.
)" + frameRateNote() +
         "\nThe bars are render's, from the sound around the sample heard:\n" + bandsNote() +
         levelWindowNote() + "A window resized places the decibel window again." + R"(

The profile (--profile, or a private temporary one) is loaded at the start and again whenever
the file changes on disk, and every setting it holds shows from the next frame on: the module is
made to rebuild its colour gradient after each load and each key that switches a setting (R
does the same at any time).)";
}

} // namespace

// CLI11 keeps references to the bound members, so this object must stay at its address until
// parsing is done. command_ must be declared before set_, which dereferences it.
PlayCommand::PlayCommand(CLI::App &app)
    : command_(app.add_subcommand("play", "Play audio in a window and draw the analyser live")),
      set_(*command_) {
  LiveOptions &options = options_;
  command_->add_option("AUDIO", options.audio, "Audio file (WAV, FLAC, Ogg, MP3, ...)");
  command_->add_flag("--demo", options.demo, "Play the built-in synthetic demo signal");
  addLiveWindowOptions(*command_, set_, options, size_);
  addOffsetOption(set_, options.offsetMs);
  addSectionOptions(set_, options.section, false);
  command_->add_flag("--stats", options.stats,
                     "Print once a second and at the end: frames drawn and skipped, render time "
                     "per frame, the measured offset of picture against sound");
  command_->footer("\n" + helpExamples("play") + playNotes());
}

bool PlayCommand::chosen() const { return command_->parsed(); }

int PlayCommand::run() {
  // Equal sides mean both sources or neither: --demo with a file gives true == true, no arguments
  // give false == false, and both throw.
  if (options_.demo == !options_.audio.empty()) {
    throw UsageError("play: give either an AUDIO file or --demo");
  }
  return runLiveWindow(set_, options_, size_);
}

} // namespace vq::host
