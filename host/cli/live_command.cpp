/*
 * Builds the play and listen subcommands of CLI11 from one class, with a LiveSource choosing
 * between them. The constructor binds the options to the object's own members and composes the
 * help footer. Parsing then fills those members, chosen() tells whether this subcommand was given,
 * and run() settles the cases peculiar to each source before handing the options to runLiveWindow.
 * The order is construct, parse, run, with the object staying at one address throughout.
 */
#include "host/cli/live_command.h"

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

// The numbers come from the follower's own constants, so the help changes with them. The arguments
// must keep the order of the placeholders and be floating-point, as %f requires. snprintf cuts a
// text over 599 characters short instead of overrunning the buffer, so a longer wording needs a
// larger one.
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

// A function of its own so that the constructor's initializer list can have the subcommand ready
// before set_ is built on it. The pointer returned is owned by app, which must outlive its user.
CLI::App *addCommand(CLI::App &app, LiveSource source) {
  return source == LiveSource::PlayedFile
             ? app.add_subcommand("play", "Play audio in a window and draw the analyser live")
             : app.add_subcommand("listen", "Draw the analyser live from a capture device: a "
                                            "microphone, or what the machine plays");
}

} // namespace

// Members are initialized in the order the class declares them: set_ needs command_, and size_
// takes its defaults from options_. CLI11 keeps references to the variables given to add_option
// and add_flag, so copying or moving this object would leave the options writing into the old one.
LiveCommand::LiveCommand(CLI::App &app, LiveSource source)
    : source_(source), command_(addCommand(app, source)), set_(*command_) {
  const bool played = source == LiveSource::PlayedFile;
  options_.listen = !played;
  if (played) {
    command_->add_option("AUDIO", options_.audio, "Audio file (WAV, FLAC, Ogg, MP3, ...)");
    command_->add_flag("--demo", options_.demo, "Play the built-in synthetic demo signal");
  } else {
    command_->add_option("--device", options_.device,
                         "The capture device, as --list-devices names it (default: the monitor "
                         "of the default output)");
    command_->add_flag("--list-devices", listDevices_, "Name the capture devices and end");
  }
  addLiveWindowOptions(*command_, set_, options_, size_);
  if (played) {
    // Only a file has a time to start from and a sound known ahead.
    addOffsetOption(set_, options_.offsetMs);
    addSectionOptions(set_, options_.section, false);
  }
  // The std::string makes the + a concatenation; two plain character pointers cannot be added.
  command_->add_flag("--stats", options_.stats,
                     std::string("Print once a second and at the end: frames drawn and skipped, "
                                 "render time per frame") +
                         (played ? ", the measured offset of picture against sound" : ""));
  // Composed at construction, before parsing, so both sources' notes are built whichever command
  // is given.
  command_->footer("\n" + helpExamples(played ? "play" : "listen") +
                   (played ? playNotes() : listenNotes()));
}

bool LiveCommand::chosen() const { return command_->parsed(); }

int LiveCommand::run() {
  // True when both or neither are given: with --demo and a file it compares true with true, with
  // neither false with false. Exactly one of them makes the sides differ.
  if (source_ == LiveSource::PlayedFile && options_.demo == !options_.audio.empty()) {
    throw UsageError("play: give either an AUDIO file or --demo");
  }
  // Returns before runLiveWindow, so set_.finish() is not called and its checks do not apply to a
  // listing. The flag exists only for listen and stays false for play.
  if (listDevices_) {
    // The names are the sound server's: shown escaped, and --device takes them so.
    for (const std::string &device : captureDevices()) {
      std::printf("%s\n", shownText(device).c_str());
    }
    return 0;
  }
  return runLiveWindow(set_, options_, size_);
}

} // namespace vq::host
