#include "host/live/live_keys.h"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace vq::host {
namespace {

// clang-format off
constexpr std::array kKeys = {
    LiveKey{LiveAction::PlayPause, SDLK_SPACE, 0, false, "space pause", "SPACE PAUSE",
            "space", "pause / play (at the end: play again from the start)"},
    LiveKey{LiveAction::SeekBack, SDLK_LEFT, 0, true, "←/→ seek 5 s", "< > SEEK 5 S",
            "Left, Right", "seek 5 s back / on"},
    LiveKey{LiveAction::SeekOn, SDLK_RIGHT, 0, true, "", "", "", ""},
    LiveKey{LiveAction::FullScreen, SDLK_f, 0, false, "F full screen", "F FULL SCREEN",
            "F", "full screen on / off"},
    LiveKey{LiveAction::Screenshot, SDLK_s, 0, false, "S screenshot", "S SCREENSHOT",
            "S", "save the frame shown as a PNG beside the audio file (the working folder for\n"
                 "--demo), or into --shots DIR; an existing file is never written over"},
    LiveKey{LiveAction::SwitchEnhance, SDLK_e, 0, false, "E Enhance", "E ENHANCE", "E, C, I",
            "switch Enhance, ColouredHighs, Inverted: written into the profile through the\n"
            "module's saveSettings and loaded back, so the file holds what is shown"},
    LiveKey{LiveAction::SwitchColouredHighs, SDLK_c, 0, false, "C ColouredHighs",
            "C COLOUREDHIGHS", "", ""},
    LiveKey{LiveAction::SwitchInverted, SDLK_i, 0, false, "I Inverted", "I INVERTED", "", ""},
    LiveKey{LiveAction::RebuildColours, SDLK_r, 0, false, "R rebuild colours",
            "R REBUILD COLOURS", "R", "rebuild the colour gradient now (see below)"},
    LiveKey{LiveAction::Help, SDLK_h, 0, false, "H help", "H HELP",
            "H", "the key help on the window and in its title on / off"},
    LiveKey{LiveAction::Quit, SDLK_q, SDLK_ESCAPE, true, "Q quit", "Q QUIT", "Q, Escape", "quit"},
};
// clang-format on

// `play --help` sets the keys in a column this wide, the text after it.
constexpr size_t kHelpKeysWidth = 13;

// What differs for `listen`.
constexpr const char *kListenShotHelp =
    "save the frame shown as a PNG into the working folder, or into --shots DIR, named\n"
    "after the seconds since listening began; an existing file is never written over";
constexpr const char *kListenHoldHelp = "hold the picture still / follow the sound again";

// Play takes every row. Listen drops both seek rows together, since SeekOn has no texts of its own
// and is told in SeekBack's.
bool inSet(const LiveKey &key, LiveKeySet set) {
  return set == LiveKeySet::Play ||
         (key.action != LiveAction::SeekBack && key.action != LiveAction::SeekOn);
}

} // namespace

std::span<const LiveKey> liveKeys() { return kKeys; }

const LiveKey *liveKeyFor(int32_t code, LiveKeySet set) {
  const auto found = std::find_if(kKeys.begin(), kKeys.end(), [code, set](const LiveKey &key) {
    // Without the test for 0, a key that SDL reports as SDLK_UNKNOWN, which is 0, would match the
    // first row that has no second key, and so play or pause.
    return inSet(key, set) && (key.code == code || (key.otherCode != 0 && key.otherCode == code));
  });
  // The pointer leads into the constant table, so it stays valid for the whole run.
  return found == kKeys.end() ? nullptr : &*found;
}

std::string liveKeysTitle(LiveKeySet set) {
  std::string text;
  for (const LiveKey &key : kKeys) {
    if (*key.title != '\0' && inSet(key, set)) {
      // The separator goes before each item but the first one added, so skipped rows leave no
      // stray dots.
      text += (text.empty() ? "" : " · ") + std::string(key.title);
    }
  }
  return text;
}

std::vector<std::string> liveKeysOverlay(LiveKeySet set) {
  std::vector<std::string> items;
  for (const LiveKey &key : kKeys) {
    if (*key.overlay != '\0' && inSet(key, set)) {
      items.emplace_back(key.overlay);
    }
  }
  return items;
}

std::string liveKeysHelp(LiveKeySet set) {
  const std::string indent(2 + kHelpKeysWidth, ' ');
  std::string text;
  for (const LiveKey &key : kKeys) {
    if (*key.helpKeys == '\0' || !inSet(key, set)) {
      continue;
    }
    std::string keys = key.helpKeys;
    // Pads to 13 columns: "Left, Right" has 11 characters and gets two blanks. The size + 1 keeps
    // at least one blank before the text when the keys are 13 characters or longer.
    keys.resize(std::max(keys.size() + 1, kHelpKeysWidth), ' ');
    text += "  " + keys;
    const char *help = key.helpText;
    // Only the text changes for Listen; the key column still comes from the table.
    if (set == LiveKeySet::Listen && key.action == LiveAction::Screenshot) {
      help = kListenShotHelp;
    } else if (set == LiveKeySet::Listen && key.action == LiveAction::PlayPause) {
      help = kListenHoldHelp;
    }
    for (const char *c = help; *c != '\0'; ++c) {
      // A line break in the text is followed by 2 + 13 = 15 blanks, so the next line starts under
      // the text and not under the keys.
      text += *c == '\n' ? "\n" + indent : std::string(1, *c);
    }
    text += '\n';
  }
  return text;
}

} // namespace vq::host
