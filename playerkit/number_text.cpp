/*
 * Formats numbers for messages. numberText prints a fixed number of decimals and trims them, and
 * significantText only chooses how many to ask it for; groupedText handles whole numbers
 * separately.
 */
#include "playerkit/number_text.h"

#include <cmath>
#include <cstdio>

namespace vq::host {

std::string numberText(double value, int decimals) {
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "nan" : (value > 0 ? "infinity" : "-infinity");
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  // Without a point the zeros count: trimming "100" would leave "1".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') {
      out.pop_back();
    }
    if (out.back() == '.') {
      out.pop_back();
    }
  }
  // -0.0001 prints as "-0.000" and trims to "-0".
  return out == "-0" ? "0" : out;
}

std::string significantText(double value) {
  constexpr int kSignificant = 3;
  const double size = std::fabs(value);
  int decimals = 0;
  if (size > 0.0 && size < 100.0) {
    // digits before the point: 1 for 1..9.99, 2 for 10..99; below 1, the leading zeros count
    const int magnitude = static_cast<int>(std::floor(std::log10(size)));
    // 0.0333 has magnitude -2 and gets 4 decimals; 12.345 has magnitude 1 and gets one.
    decimals = kSignificant - 1 - magnitude;
  }
  return numberText(value, decimals);
}

std::string secondsText(double seconds) { return significantText(seconds) + " s"; }

std::string groupedText(int64_t value) {
  const std::string digits = std::to_string(value);
  const size_t sign = value < 0 ? 1 : 0;
  std::string text = digits.substr(0, sign);
  for (size_t i = sign; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three; the first test keeps -100 from
    // becoming "-,100".
    if (i > sign && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

std::string countText(int64_t count, const std::string &noun) {
  return groupedText(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace vq::host
