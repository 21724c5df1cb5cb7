// The seven settings as the profile file holds them: one row per key, in the order in which
// loading and saving visit them. The initial settings are made from the rows' default texts at
// compile time, so the two cannot disagree.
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

namespace table_detail {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A default text is plain decimal, [-]digits for an integer and [-]digits.digits for a real,
// with at most 15 digits, so that both the digits and the power of ten are exact doubles and
// their quotient is the correctly rounded value, as parseDouble gives it. Any other text is no
// constant expression: the throw stops the compilation.
struct Decimal {
  bool negative = false;
  int64_t digits = 0;
  int64_t scale = 1; // 10 to the number of digits after the point
};

constexpr Decimal decimalOf(const char *text, bool allowPoint) {
  Decimal d;
  int count = 0;
  bool point = false;
  const char *c = text;
  if (*c == '-') {
    d.negative = true;
    ++c;
  }
  for (; *c != '\0'; ++c) {
    if (*c == '.' && allowPoint && !point && count > 0) {
      point = true;
    } else if (isDigit(*c) && count < 15) {
      d.digits = d.digits * 10 + (*c - '0');
      d.scale *= point ? 10 : 1;
      ++count;
    } else {
      throw "a default text that is not plain decimal";
    }
  }
  if (count == 0 || (allowPoint && (!point || d.scale == 1))) {
    throw "a default text without digits, or a real one without decimals";
  }
  return d;
}

constexpr int32_t integerOf(const char *text) {
  const Decimal d = decimalOf(text, false);
  return static_cast<int32_t>(d.negative ? -d.digits : d.digits);
}

// Rounded to double, then to float, as loading rounds.
constexpr float realOf(const char *text) {
  const Decimal d = decimalOf(text, true);
  const double value = static_cast<double>(d.digits) / static_cast<double>(d.scale);
  return static_cast<float>(d.negative ? -value : value);
}

// Every field of Settings has exactly one row.
constexpr bool everyFieldOnce() {
  int integers = 0;
  int reals = 0;
  for (int i = 0; i < kSettingsCount; ++i) {
    const SettingRow &row = kSettingsTable[i];
    const bool integer = row.kind == SettingKind::Integer;
    if ((row.integerField != nullptr) != integer || (row.realField != nullptr) == integer) {
      return false;
    }
    (integer ? integers : reals) += 1;
    for (int j = 0; j < i; ++j) {
      const SettingRow &other = kSettingsTable[j];
      if ((integer && other.integerField == row.integerField) ||
          (!integer && other.realField == row.realField)) {
        return false;
      }
    }
  }
  return integers == 3 && reals == 4;
}

constexpr Settings settingsOfDefaultTexts() {
  Settings settings{};
  for (const SettingRow &row : kSettingsTable) {
    if (row.kind == SettingKind::Integer) {
      settings.*row.integerField = integerOf(row.defaultText);
    } else {
      settings.*row.realField = realOf(row.defaultText);
    }
  }
  return settings;
}

} // namespace table_detail

static_assert(sizeof(Settings) == 7 * 4 && table_detail::everyFieldOnce(),
              "one row for each of the seven fields of Settings");

// The initial settings, in place before any profile is loaded: what the default texts load as.
inline constexpr Settings kDefaultSettings = table_detail::settingsOfDefaultTexts();

} // namespace vq
