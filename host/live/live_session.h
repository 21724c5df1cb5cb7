// The live window's loop: plays the sound (or listens to a capture device), draws one module
// frame per displayed frame from the samples being heard, and answers the keys.
//
// Keys: space pause / play, Left / Right seek 5 s, F full screen, S screenshot, E / C / I switch
// Enhance / ColouredHighs / Inverted in the profile, R rebuild the colour gradient, H help on
// the window and in its title, Q / Escape quit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/analysis/frame_analyser.h"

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
  int32_t fps = 0; // 0: the display's rate (vsync)
  double offsetMs = 0.0;
  Bands bands = Bands::Log; // the frequency axis, as render's --bands
  // The decibel window: each end as given, or where the sound's loudness places it.
  std::optional<double> floorDb;
  std::optional<double> ceilingDb;
  bool stats = false;
};

// Runs until the window is closed or Q / Escape. Throws a HostError on failure.
void runLiveSession(const LiveOptions &options);

} // namespace vq::host
