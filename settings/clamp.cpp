#include "settings/clamp.h"

namespace vq {
namespace {

constexpr float kLowestHue = 0.0f;
constexpr float kHighestHue = 6.0f; // one full turn of the colour circle, in sextants
constexpr float kLowestLevel = 0.0f;
constexpr float kHighestLevel = 1.0f;

} // namespace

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
