/*
 * Keeps one element's property values, with a flag for each that says whether it was set, and
 * turns them into settings, profile texts and messages. A row's position in kSettingsTable is the
 * index shared by all of it: it selects the property's name, its id above firstId, the Settings
 * member and the flag. set() stores a value and raises its flag; over() and overrides() then pass
 * on flagged values alone, so an untouched property leaves the loaded profile's value in force.
 * Values are stored unclamped, and problems() reports the real ones that lie out of range.
 */
#include "gst/element_settings.h"

#include <charconv>
#include <iterator>
#include <system_error>

#include "playerkit/value_ranges.h"

namespace vq::gst {
namespace {

// The shortest text that reads back as the same float, in the C locale's notation.
std::string numberText(float value) {
  // The shortest form of a float takes at most 15 characters, as in -1.17549435e-38, so the
  // conversion cannot run out of room and its error code needs no check.
  char number[32] = {};
  const auto result = std::to_chars(number, number + sizeof number, value);
  return std::string(number, result.ptr);
}

// The row of a real setting in the settings table.
constexpr size_t indexOf(float Settings::*field) {
  for (size_t i = 0; i < std::size(kSettingsTable); ++i) {
    if (kSettingsTable[i].realField == field) {
      return i;
    }
  }
  return std::size(kSettingsTable);
}

} // namespace

// Keep an entry for every table row: a missing one still compiles, but leaves null name and blurb
// pointers for installProperties().
const std::array<SettingProperty, kSettingsCount> kSettingProperties = {{
    {"inverted",
     "Channel order of the module's pixels: on shows its colours as they are, in whichever of "
     "the formats the caps agree; off trades red and blue on screen"},
    {"enhance", "Spread the low bins across the width (logarithmic columns)"},
    {"coloured-highs", "Peak markers in the gradient's colour instead of white"},
    {"min-hue", "Hue at the centre row, in sextants (0 to 6 spans the colour circle)"},
    {"max-hue", "Hue toward the outermost rows, in sextants; -1 (with min-hue following) is grey"},
    {"brightness", "HSV value of every gradient colour"},
    {"saturation", "HSV saturation of every gradient colour"},
}};

void ElementSettings::installProperties(GObjectClass *klass, guint firstId) {
  // G_PARAM_STATIC_STRINGS makes GLib keep the pointers instead of copying, so names, keys and
  // blurbs must outlive the class.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  for (int i = 0; i < kSettingsCount; ++i) {
    const SettingRow &row = kSettingsTable[i];
    const SettingProperty &property = kSettingProperties[static_cast<size_t>(i)];
    GParamSpec *param = nullptr;
    if (row.kind == SettingKind::Integer) {
      param = g_param_spec_boolean(property.name, row.key, property.blurb,
                                   kDefaultSettings.*row.integerField != 0, flags);
    } else {
      param = g_param_spec_float(property.name, row.key, property.blurb, -G_MAXFLOAT, G_MAXFLOAT,
                                 kDefaultSettings.*row.realField, flags);
    }
    // GObject reserves id 0, so firstId must be at least 1.
    g_object_class_install_property(klass, firstId + static_cast<guint>(i), param);
  }
}

// The index is not checked: the caller subtracts firstId from the property id first.
void ElementSettings::set(int index, const GValue *value) {
  const SettingRow &row = kSettingsTable[index];
  if (row.kind == SettingKind::Integer) {
    values_.*row.integerField = g_value_get_boolean(value) ? 1 : 0;
  } else {
    values_.*row.realField = g_value_get_float(value);
  }
  // Raised even when the value equals the default, so setting a property to its default still
  // overrides a profile that says otherwise.
  given_[static_cast<size_t>(index)] = true;
}

void ElementSettings::get(int index, GValue *value) const {
  const SettingRow &row = kSettingsTable[index];
  if (row.kind == SettingKind::Integer) {
    g_value_set_boolean(value, values_.*row.integerField != 0);
  } else {
    g_value_set_float(value, values_.*row.realField);
  }
}

std::vector<std::string> ElementSettings::problems() const {
  std::vector<std::string> problems;
  for (int i = 0; i < kSettingsCount; ++i) {
    const SettingRow &row = kSettingsTable[i];
    const SettingProperty &property = kSettingProperties[static_cast<size_t>(i)];
    // Integer settings need no range check, since set() stores only 0 or 1.
    if (!given_[static_cast<size_t>(i)] || row.kind != SettingKind::Real) {
      continue;
    }
    // NaN lies outside too.
    const float value = values_.*row.realField;
    const host::ValueRange range = host::settingBounds(i);
    if (!range.holds(static_cast<double>(value))) {
      problems.push_back(std::string(property.name) + " " + numberText(value) +
                         " is outside its range, " + host::rangeText(range));
    }
  }
  return problems;
}

std::string ElementSettings::hueWarning(const Settings &settings) {
  // Equal hues give no warning, and neither does a NaN, which compares false.
  if (!(settings.MinHue > settings.MaxHue)) {
    return {};
  }
  return "min-hue " + numberText(settings.MinHue) + " is above max-hue " +
         numberText(settings.MaxHue) + ": the module holds the hue at the centre row to the " +
         "outermost one's and uses " + numberText(settings.MaxHue) + " for both";
}

Settings ElementSettings::over(const Settings &loaded) const {
  Settings settings = loaded;
  for (int i = 0; i < kSettingsCount; ++i) {
    if (!given_[static_cast<size_t>(i)]) {
      continue;
    }
    const SettingRow &row = kSettingsTable[i];
    if (row.kind == SettingKind::Integer) {
      settings.*row.integerField = values_.*row.integerField;
    } else {
      settings.*row.realField = values_.*row.realField;
    }
  }
  return settings;
}

host::SettingValues ElementSettings::overrides() const {
  host::SettingValues texts;
  for (int i = 0; i < kSettingsCount; ++i) {
    if (!given_[static_cast<size_t>(i)]) {
      continue;
    }
    const SettingRow &row = kSettingsTable[i];
    // The shortest text that reads back as the same float, in the C locale's notation.
    char number[32] = {};
    // Fixed notation keeps exponents out of the profile text: 1e-7 is written 0.0000001, where
    // numberText() would give 1e-07.
    const auto result =
        row.kind == SettingKind::Integer
            ? std::to_chars(number, number + sizeof number, values_.*row.integerField)
            : std::to_chars(number, number + sizeof number, values_.*row.realField,
                            std::chars_format::fixed);
    // The module's profile key goes out here, not the GObject property name that the messages use.
    texts.emplace_back(row.key, std::string(number, result.ptr));
  }
  return texts;
}

} // namespace vq::gst
