#include "settings/clamp.h"

namespace vq {

void clampSettings(Settings &settings) noexcept {
  // Written as "not >=" so that a NaN fails the test and is replaced.
  if (!(settings.MinHue >= kLowestHue)) {
    settings.MinHue = kLowestHue;
  }
  if (settings.MaxHue > kHighestHue) {
    settings.MaxHue = kHighestHue;
  }
  if (settings.MinHue > settings.MaxHue) {
    settings.MinHue = settings.MaxHue;
  }
  if (!(settings.Brightness >= kLowestLevel)) {
    settings.Brightness = kLowestLevel;
  }
  if (settings.Brightness > kHighestLevel) {
    settings.Brightness = kHighestLevel;
  }
  if (!(settings.Saturation >= kLowestLevel)) {
    settings.Saturation = kLowestLevel;
  }
  if (settings.Saturation > kHighestLevel) {
    settings.Saturation = kHighestLevel;
  }
}

} // namespace vq
