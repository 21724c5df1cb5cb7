// The live window's keys, in one table: what each key does, whether holding it repeats, and how
// the help tells it in the window's title, on the window (the H overlay) and in `play --help`.
// The window's key handling and every help text walk the same rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vq::host {

enum class LiveAction {
  PlayPause,
  SeekBack,
  SeekOn,
  FullScreen,
  Screenshot,
  SwitchEnhance,
  SwitchColouredHighs,
  SwitchInverted,
  RebuildColours,
  Help,
  Quit,
};

struct LiveKey {
  LiveAction action;
  int32_t code;         // the SDL key code
  int32_t otherCode;    // a second key for the same action, or 0
  bool repeats;         // a key held down repeats the action
  const char *title;    // the title's help, "space pause"; empty: told with the row before
  const char *overlay;  // the same on the window, in the overlay's letters (help_overlay.h)
  const char *helpKeys; // the keys in `play --help`, "Left, Right"; empty: told before
  const char *helpText; // what they do there; '\n' breaks the line
};

// Which window the keys are for: `play`'s, or `listen`'s, where nothing can be sought and space
// holds the picture still.
enum class LiveKeySet { Play, Listen };

// Every key of the live window, in the order the help lists them.
std::span<const LiveKey> liveKeys();

// The row of an SDL key code; nullptr for a key that does nothing (in that set).
const LiveKey *liveKeyFor(int32_t code, LiveKeySet set = LiveKeySet::Play);

// The help of every key: for the window's title and the terminal ("space pause · ..."), for
// the overlay (one item a key), and the lines of `play --help` (or `listen --help`).
std::string liveKeysTitle(LiveKeySet set = LiveKeySet::Play);
std::vector<std::string> liveKeysOverlay(LiveKeySet set = LiveKeySet::Play);
std::string liveKeysHelp(LiveKeySet set = LiveKeySet::Play);

} // namespace vq::host
