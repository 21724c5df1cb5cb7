/*
 * Turns a loudness and any ends given by hand into the decibel window of a frame: the loudness
 * places both ends first, given ends replace them, and the pair is checked before the longest bar
 * is fitted to the frame.
 */
#include "playerkit/level_window.h"

#include <algorithm>
#include <string>

#include "playerkit/host_error.h"
#include "playerkit/loudness.h"
#include "playerkit/number_text.h"

namespace vq::host {

void requireFloorBelowCeiling(double floorDb, double ceilingDb, bool placed,
                              std::string_view names) {
  // The negated less-than also refuses a NaN end, not just equal or crossed ones.
  if (!(floorDb < ceilingDb)) {
    throw UsageError(std::string(names) + ": the floor " + numberText(floorDb) +
                     " dB is not below the ceiling " + numberText(ceilingDb) + " dB" +
                     (placed ? " (placed by the loudness where not given)" : ""));
  }
}

DbScale placeLevelWindow(std::optional<double> loudnessLufs, const Levels &levels,
                         int32_t frameHeight, std::string_view names) {
  SoundSummary summary;
  summary.loudnessLufs = loudnessLufs;
  DbScale scale = scaleFor(summary);
  scale.floorDb = levels.floorDb.value_or(scale.floorDb);
  scale.ceilingDb = levels.ceilingDb.value_or(scale.ceilingDb);
  requireFloorBelowCeiling(scale.floorDb, scale.ceilingDb, !levels.byHand(), names);
  if (!levels.byHand()) {
    // 300 rows give 150; 1080 rows give 540, cut back to the scale's own longestBar.
    scale.longestBar = std::clamp(frameHeight / 2, 0, scale.longestBar);
  }
  return scale;
}

} // namespace vq::host
