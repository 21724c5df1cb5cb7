// Where the decibel window sits for a frame: its floor (no bar), its ceiling (the longest bar)
// and how long that longest bar is. Every command that draws the module's frames places it
// here, and places it again when the frame's height changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "playerkit/analysis.h"

namespace vq::host {

// The ends of the window that the command line sets; an end not set is placed by the loudness.
struct Levels {
  std::optional<double> floorDb;
  std::optional<double> ceilingDb;

  bool byHand() const { return floorDb.has_value() && ceilingDb.has_value(); }
};

// How a message names the two ends: as the command line's options, or as a front end calls them
// (the element's properties).
inline constexpr std::string_view kLevelOptionNames = "--db-floor/--db-ceiling";

// Throws a UsageError naming the ends by `names` unless floorDb < ceilingDb; `placed` says that
// an end was placed by the loudness, not given.
void requireFloorBelowCeiling(double floorDb, double ceilingDb, bool placed,
                              std::string_view names = kLevelOptionNames);

// The window for frames `frameHeight` rows high of a sound whose integrated loudness is
// `loudnessLufs` (none: silence, or not measured):
//   - each end as `levels` gives it, else placed by the loudness (scaleFor in loudness.h);
//   - the ceiling gives the longest bar the frame holds: 255 pixels, or half the height of a
//     frame lower than 2 x 255 rows, so that neither half's bars are cut flat at the edge. A
//     window set wholly by hand maps onto 0 .. 255, as a player's analysis does.
// Throws as requireFloorBelowCeiling does when the floor does not lie below the ceiling (an end
// given and the other placed by the loudness can cross).
DbScale placeLevelWindow(std::optional<double> loudnessLufs, const Levels &levels,
                         int32_t frameHeight, std::string_view names = kLevelOptionNames);

} // namespace vq::host
