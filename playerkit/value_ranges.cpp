/*
 * Finds the range a row of the settings table may hold and words a range for messages, so that
 * MaxHue's missing lower bound comes out as "at most 6".
 */
#include "playerkit/value_ranges.h"

#include <cmath>

#include "playerkit/number_text.h"
#include "settings/clamp.h"
#include "settings/settings_table.h"

namespace vq::host {

std::string rangeText(const ValueRange &range) {
  if (std::isinf(range.lowest)) {
    return "at most " + numberText(range.highest);
  }
  return numberText(range.lowest) + " to " + numberText(range.highest);
}

ValueRange settingBounds(int row) {
  if (row < 0 || row >= kSettingsCount) {
    return kEveryNumber;
  }
  // The row is matched by the Settings member it points to, not by its position, so the table can
  // be reordered without touching this.
  const auto field = kSettingsTable[row].realField;
  if (field == &Settings::MinHue) {
    return {static_cast<double>(kLowestHue), static_cast<double>(kHighestHue)};
  }
  if (field == &Settings::MaxHue) {
    return {-std::numeric_limits<double>::infinity(), static_cast<double>(kHighestHue)};
  }
  if (field == &Settings::Brightness || field == &Settings::Saturation) {
    return {static_cast<double>(kLowestLevel), static_cast<double>(kHighestLevel)};
  }
  return kEveryNumber;
}

} // namespace vq::host
