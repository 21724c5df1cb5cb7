// The live window's loop: plays the sound (or listens to a capture device), draws one module
// frame per displayed frame from the samples being heard, and answers the keys.
//
// The keys and what they do: live_keys.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "playerkit/drawing_size.h"
#include "playerkit/frame_analyser.h"
#include "playerkit/frame_rate.h"
#include "playerkit/level_window.h"
#include "playerkit/section.h"

namespace vq::host {

struct LiveOptions {
  std::string audio;      // the audio file; empty with `demo` or `listen`
  bool demo = false;      // the built-in demo signal instead
  bool listen = false;    // a capture device instead (`listen`)
  std::string device;     // with `listen`: the capture device; empty: the default monitor
  std::string profile;    // empty: a private temporary profile
  std::string shots;      // screenshot folder; empty: beside the audio (the working folder for
                          // the demo)
  std::string modulePath; // empty: the library beside the program
  int32_t width = 960;    // the window's first size
  int32_t height = 540;
  ScaleChoice scale;            // the module draws at a fraction of the window (drawing_size.h)
  std::optional<FrameRate> fps; // none: the display's rate (vsync)
  double offsetMs = 0.0;
  Section section; // play --start: where the sound starts playing (its duration is not taken)
  Bands bands = Bands::Log; // the frequency axis, as render's --bands
  // The decibel window's ends as given; an end not given is placed by the sound's loudness.
  Levels levels;
  bool stats = false;
};

// Runs until the window is closed or Q / Escape. Throws a HostError on failure.
void runLiveSession(const LiveOptions &options);

} // namespace vq::host
