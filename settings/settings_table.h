// The seven settings as the profile file holds them: one row per key, in the order in which
// loading and saving visit them.
#pragma once

#include <cstdint>

#include "module/velquorandine.h"

namespace vq {

enum class SettingKind {
  Integer, // int32_t field, written with "%d"
  Real,    // float field, written with "%f"
};

struct SettingRow {
  const char *key;
  SettingKind kind;
  // The field: integerField for SettingKind::Integer, realField for SettingKind::Real.
  int32_t Settings::*integerField;
  float Settings::*realField;
  // Read when the key is missing; gives the field's initial value.
  const char *defaultText;
  // Size of the buffer the value is read into, terminator included: at most 4 characters of an
  // integer and 31 of a real number are seen.
  uint32_t readLimit;
};

inline constexpr uint32_t kIntegerReadLimit = 5;
inline constexpr uint32_t kRealReadLimit = 32;
inline constexpr uint32_t kLargestReadLimit = kRealReadLimit;

inline constexpr SettingRow kSettingsTable[] = {
    {"Inverted", SettingKind::Integer, &Settings::Inverted, nullptr, "1", kIntegerReadLimit},
    {"Enhance", SettingKind::Integer, &Settings::Enhance, nullptr, "0", kIntegerReadLimit},
    {"ColouredHighs", SettingKind::Integer, &Settings::ColouredHighs, nullptr, "0",
     kIntegerReadLimit},
    {"MinHue", SettingKind::Real, nullptr, &Settings::MinHue, "0.0", kRealReadLimit},
    {"MaxHue", SettingKind::Real, nullptr, &Settings::MaxHue, "5.0", kRealReadLimit},
    {"Brightness", SettingKind::Real, nullptr, &Settings::Brightness, "0.75", kRealReadLimit},
    {"Saturation", SettingKind::Real, nullptr, &Settings::Saturation, "1.0", kRealReadLimit},
};

inline constexpr int kSettingsCount = sizeof kSettingsTable / sizeof kSettingsTable[0];

} // namespace vq
