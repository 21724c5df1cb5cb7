/*
 * Words the warning about Enhance with log bands, and reads from the module's current settings
 * whether Enhance is on.
 */
#include "host/render/enhance_advice.h"

#include <charconv>

#include "host/render/settings_commands.h"

namespace vq::host {

std::optional<std::string> enhanceAdvice(bool enhanceOn, Bands bands, const std::string &howToFix) {
  if (!enhanceOn || bands != Bands::Log) {
    return std::nullopt;
  }
  return "warning: Enhance with log bands spreads the low frequencies twice (the log bands "
         "already give them most of the width), so the bars smear into one smooth slab; " +
         howToFix;
}

bool enhanceIsOn(const LoadedModule &module) {
  for (const auto &[key, value] : currentSettings(module)) {
    if (key == "Enhance") {
      // from_chars leaves number at 0 when the text does not start with a number, so such a value
      // counts as off.
      int number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      return number != 0;
    }
  }
  return false;
}

} // namespace vq::host
