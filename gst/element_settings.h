// The module's seven settings as element properties, one row per row of the settings table, and
// the profile texts that hand them to the module.
//
// A player can set the module's settings only through a profile that the module loads, so the
// element does the same: it has the module load the `profile` property's file, or, without one,
// a file that does not exist (the module's defaults, so that an element never inherits what an
// earlier one left in the module), and then a profile it writes itself with the properties set on
// it on top.
#pragma once

#include <glib-object.h>

#include <array>
#include <string>
#include <vector>

#include "module/velquorandine.h"
#include "playerkit/module_settings.h"
#include "settings/settings_table.h"

namespace vq::gst {

// The property of a setting. A real one takes any number, so that a value outside the range the
// module's loading keeps (settingBounds, playerkit/value_ranges.h) is refused when the element
// starts, with a message that names the range, rather than with GLib's bare warning.
struct SettingProperty {
  const char *name;  // the property: "min-hue"
  const char *blurb; // what gst-inspect-1.0 says of it
};

// In the order of kSettingsTable, one per row.
extern const std::array<SettingProperty, kSettingsCount> kSettingProperties;

// The property values of one element and which of them were set.
class ElementSettings {
public:
  // Installs the seven properties with ids firstId .. firstId + 6.
  static void installProperties(GObjectClass *klass, guint firstId);

  // Property `index` (0 .. 6) to and from a GValue of its type (boolean or float).
  void set(int index, const GValue *value);
  void get(int index, GValue *value) const;

  // `loaded` (the settings a profile holds) with the properties that were set in their place.
  Settings over(const Settings &loaded) const;

  // Keys and value texts for the module: the properties that were set.
  host::SettingValues overrides() const;

  // The properties set outside their ranges (settingBounds), each message naming the property
  // and its range ("brightness 2 is outside its range, 0 to 1"); empty when there are none.
  std::vector<std::string> problems() const;

  // What the module will change of `settings` (a profile's with the properties on top) as it
  // loads them: MinHue held to MaxHue ("min-hue 3 is above max-hue 2: the module uses 2 for
  // both"); empty when nothing.
  static std::string hueWarning(const Settings &settings);

private:
  Settings values_ = kDefaultSettings;
  std::array<bool, kSettingsCount> given_{};
};

} // namespace vq::gst
