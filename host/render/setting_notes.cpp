/*
 * Puts the rows of the settings table into words for people. Rows are recognised by key text, not
 * position, so the table can be reordered without touching these functions, but a renamed key
 * loses its meaning text. settingComment joins the results of the other two into one line.
 */
#include "host/render/setting_notes.h"

#include <cstring>

#include "playerkit/number_text.h"
#include "playerkit/value_ranges.h"
#include "settings/settings_table.h"

namespace vq::host {
namespace {

// The bounds come first, so a row of -1 matches no key and the table is not read outside its ends.
bool isKey(int row, const char *key) {
  return row >= 0 && row < kSettingsCount && std::strcmp(kSettingsTable[row].key, key) == 0;
}

} // namespace

std::string settingMeaning(int row) {
  if (isKey(row, "Inverted")) {
    return "byte order of a pixel: 1 red lowest (RGBA in memory), 0 blue lowest (BGRA)";
  }
  if (isKey(row, "Enhance")) {
    return "1 widens the low bins (a logarithmic look), 0 gives every bin one width";
  }
  if (isKey(row, "ColouredHighs")) {
    return "1 draws the peak markers in the bar colours, 0 in white";
  }
  if (isKey(row, "MinHue")) {
    return "hue at the centre row (0 red, 2 green, 4 blue, 6 red again)";
  }
  if (isKey(row, "MaxHue")) {
    return "hue at the bar tips, on the same scale";
  }
  if (isKey(row, "Brightness")) {
    return "brightness of the colours";
  }
  if (isKey(row, "Saturation")) {
    return "saturation of the colours";
  }
  return "";
}

std::string settingRange(int row) {
  if (row >= 0 && row < kSettingsCount && kSettingsTable[row].kind == SettingKind::Real) {
    return rangeText(settingBounds(row)) + (isKey(row, "MinHue") ? ", at most MaxHue" : "");
  }
  // Real rows have returned above, so this is an on/off one; a readLimit of 8 would give "up to 7
  // characters".
  if (row >= 0 && row < kSettingsCount) {
    return "a whole number of up to " + std::to_string(kSettingsTable[row].readLimit - 1) +
           " characters, 0 off, any other on";
  }
  return "";
}

// Unlike the two functions above, this one indexes the table unchecked: row must be 0 to
// kSettingsCount - 1.
std::string settingComment(int row) {
  std::string comment = std::string("; ") + kSettingsTable[row].key + ": " + settingMeaning(row);
  // The meaning of an on/off setting names its two values already.
  if (kSettingsTable[row].kind == SettingKind::Real) {
    comment += "; " + settingRange(row);
  }
  if (isKey(row, "MaxHue")) {
    comment += "; below MinHue it lowers MinHue too";
  }
  return comment;
}

} // namespace vq::host
