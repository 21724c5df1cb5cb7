#include "host/cli/play_command.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/common/host_error.h"
#include "host/live/captured_sound.h"
#include "host/render/render_options.h"

namespace vq::host {
namespace {

constexpr int32_t kMaxLiveFps = 240;
constexpr double kMaxLiveOffsetMs = 10000.0;

constexpr const char *kPlayNotes = R"(
Keys:
  space        pause / play (at the end: play again from the start)
  Left, Right  seek 5 s back / on
  F            full screen on / off
  S            save the frame shown as a PNG beside the audio file (the working folder for
               --demo), or into --shots DIR; an existing file is never written over
  E, C, I      switch Enhance, ColouredHighs, Inverted: written into the profile through the
               module's saveSettings and loaded back, so the file holds what is shown
  R            rebuild the colour gradient now (see below)
  H            the key help on the window and in its title on / off
  Q, Escape    quit

Each frame is drawn from the 512 samples per channel around the sample being heard as it is
drawn: the sound device's position, corrected for its queue. Without a sound device the sound
goes to SDL's dummy driver, which keeps time silently (SDL_AUDIODRIVER=dummy asks for it).
A frame that is late by more than a frame period is dropped, not shown late. The bars are
render's: log bands by default, or with --bands linear bar b is FFT bin b of that block; the
decibel window is placed by the sound's loudness, as render places it, unless --db-floor or
--db-ceiling sets an end.

The profile (--profile, or a private temporary one) is loaded at the start and again whenever
the file changes on disk. Enhance and ColouredHighs show on the next frame; the colour settings
(MinHue, MaxHue, Brightness, Saturation, Inverted) when the module next rebuilds its gradient,
which it does when the frame's half height changes: resize the window, or press R, which draws
one unseen frame two rows taller. I rebuilds the gradient by itself.)";

constexpr const char *kListenNotes = R"(
Keys:
  space        hold the picture / follow the sound again
  F            full screen on / off
  S            save the frame shown as a PNG into the working folder, or into --shots DIR,
               named after the seconds since listening began; an existing file is never
               written over
  E, C, I      switch Enhance, ColouredHighs, Inverted: written into the profile through the
               module's saveSettings and loaded back, so the file holds what is shown
  R            rebuild the colour gradient now
  H            the key help on the window and in its title on / off
  Q, Escape    quit

listen draws what a capture device hears, through SDL's audio capture: a microphone, or a
sound server's monitor source, which holds what the machine plays (a browser, a music player,
a call). --list-devices names the devices; without --device the monitor of the default output
is taken where the server has one (with PulseAudio: "Monitor of NAME"), else SDL's default
capture device. SDL_AUDIODRIVER chooses SDL's driver (pulseaudio, pipewire, alsa, ...).

The analysis and bars are render's, of the newest sound (the last 46 ms are read ahead of the
position drawn, so the picture is that much behind the sound). Since the sound is not known in
advance, the decibel window follows the recent loudness: its ceiling 5 dB above the EBU R 128
short-term loudness (the last 3 s, by libebur128) and its floor 60 dB below the ceiling, going
up at once with a louder passage and down at most 2 dB a second, and staying put through
silence. The profile is watched and switched as with play.)";

} // namespace

PlayCommand::PlayCommand(CLI::App &app, bool listen)
    : command_(
          listen ? app.add_subcommand("listen", "Draw the analyser live from a capture "
                                                "device: a microphone, or what the "
                                                "machine plays")
                 : app.add_subcommand("play", "Play audio in a window and draw the analyser live")),
      listen_(listen) {
  LiveOptions &options = options_;
  options.listen = listen;
  if (listen) {
    command_->add_option("--device", options.device,
                         "The capture device, as --list-devices names it (default: the monitor "
                         "of the default output)");
    command_->add_flag("--list-devices", listDevices_, "Name the capture devices and end");
  } else {
    command_->add_option("AUDIO", options.audio, "Audio file (WAV, FLAC, Ogg, MP3, ...)");
    command_->add_flag("--demo", options.demo, "Play the built-in synthetic demo signal");
  }
  command_->add_option("--profile", options.profile,
                       "Settings profile, loaded through the module's loadSettings and "
                       "reloaded when it changes (made if missing)");
  command_->add_option("--shots", options.shots, "Folder for the screenshots of key S");
  command_->add_option("--size", size_, "The window's first size WIDTHxHEIGHT")
      ->capture_default_str();
  command_->add_option("--fps", options.fps, "Frames per second (default: the display's rate)");
  command_->add_option("--module", options.modulePath,
                       "The module library (default: libvelquorandine.so beside this program, else "
                       "the installed one)");
  command_
      ->add_option("--offset", options.offsetMs,
                   "Shift the picture against the sound, in ms (positive: picture shows later "
                   "sound)")
      ->capture_default_str();
  command_->add_option("--bands", bands_, "Frequency axis: log or linear (as render's --bands)")
      ->capture_default_str();
  if (!listen) {
    floorOption_ = command_->add_option(
        "--db-floor", floorDb_, "Level in dB that gives no bar (default: placed by the loudness)");
    ceilingOption_ = command_->add_option(
        "--db-ceiling", ceilingDb_,
        "Level in dB that gives the longest bar, 255 pixels (default: placed by the loudness)");
  }
  command_->add_flag("--stats", options.stats,
                     "Print once a second and at the end: frames drawn and skipped, render time "
                     "per frame, the measured offset of picture against sound");
  command_->footer(listen ? kListenNotes : kPlayNotes);
}

bool PlayCommand::chosen() const { return command_->parsed(); }

int PlayCommand::run() {
  LiveOptions options = options_;
  if (listen_ && listDevices_) {
    for (const std::string &device : captureDevices()) {
      std::printf("%s\n", device.c_str());
    }
    return 0;
  }
  if (!listen_ && options.demo == !options.audio.empty()) {
    throw UsageError("play: give either an AUDIO file or --demo");
  }
  const Size size = parseSize(size_);
  if (size.width < 1 || size.height < 1 || size.width > kMaxDimension ||
      size.height > kMaxDimension) {
    throw UsageError("--size: width and height must be 1 to " + std::to_string(kMaxDimension));
  }
  options.width = size.width;
  options.height = size.height;
  if (options.fps < 0 || options.fps > kMaxLiveFps) {
    throw UsageError("--fps: must be 1 to " + std::to_string(kMaxLiveFps) + ", got " +
                     std::to_string(options.fps));
  }
  if (!std::isfinite(options.offsetMs) || std::fabs(options.offsetMs) > kMaxLiveOffsetMs) {
    throw UsageError("--offset: must be between -" + std::to_string(kMaxLiveOffsetMs) + " and " +
                     std::to_string(kMaxLiveOffsetMs) + " ms");
  }
  for (CLI::Option *option : {floorOption_, ceilingOption_}) {
    const double value = option == floorOption_ ? floorDb_ : ceilingDb_;
    if (option != nullptr && option->count() > 0 && !(value >= kMinDb && value <= kMaxDb)) {
      throw UsageError(option->get_name() + ": must be " + std::to_string(kMinDb) + " to " +
                       std::to_string(kMaxDb) + " dB");
    }
  }
  if (bands_ == "log") {
    options.bands = Bands::Log;
  } else if (bands_ == "linear") {
    options.bands = Bands::Linear;
  } else {
    throw UsageError("--bands: '" + bands_ + "' is neither log nor linear");
  }
  if (floorOption_ != nullptr && floorOption_->count() > 0) {
    options.floorDb = floorDb_;
  }
  if (ceilingOption_ != nullptr && ceilingOption_->count() > 0) {
    options.ceilingDb = ceilingDb_;
  }
  std::error_code error;
  if (!options.shots.empty() && !std::filesystem::is_directory(options.shots, error)) {
    throw UsageError("--shots: the folder '" + options.shots + "' does not exist");
  }
  if (!options.modulePath.empty() && !std::filesystem::is_regular_file(options.modulePath, error)) {
    throw UsageError("--module: the module '" + options.modulePath + "' does not exist");
  }
  runLiveSession(options);
  return 0;
}

} // namespace vq::host
