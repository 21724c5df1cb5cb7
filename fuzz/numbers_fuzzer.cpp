// Number text: the parsers on arbitrary text, against the C library where both read the same
// grammar, and the "%f" formatter against the C library's "%.6f" (but for halfway values, which
// it rounds away from zero) and against the parser on every float the input spells.
//
// Six decimals cannot give back every float: 1.0000001f is written "1.000000". What holds, and is
// checked, for a finite float x whose text s fits the 31 characters a load reads:
//   - loading s and saving again writes s again (the text is stable);
//   - the float loaded from s is x itself when |x| >= 16 (where floats are more than a millionth
//     apart), and otherwise within half a millionth and half a float step of x.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "settings/numbers.h"

namespace {

constexpr size_t kReadLimit = 31;

using vq::fuzz::check;

bool onlyOf(std::string_view text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string_view::npos;
}

void checkParsers(std::string_view text) {
  const int32_t integer = vq::parseInteger(text);
  const double real = vq::parseDouble(text);
  (void)vq::parseFloat(text);
  const std::string terminated(text);
  // The C library reads the same grammar on this alphabet (no hexadecimal, no words, no 'd').
  if (terminated.find('\0') == std::string::npos) {
    if (onlyOf(text, " \t\n\v\f\r+-0123456789")) {
      const long long wide = std::strtoll(terminated.c_str(), nullptr, 10);
      const long long expected = wide < INT32_MIN ? INT32_MIN : wide > INT32_MAX ? INT32_MAX : wide;
      check(integer == expected, "parseInteger against strtoll");
    }
    if (onlyOf(text, " \t\n\v\f\r+-0123456789.eE")) {
      const double expected = std::strtod(terminated.c_str(), nullptr);
      check(std::memcmp(&real, &expected, sizeof real) == 0 ||
                (real != real && expected != expected),
            "parseDouble against strtod");
    }
  }
}

// Whether `value` lies exactly halfway between two texts of six decimals, where the formatter
// rounds away from zero and the C library to even. Such a value has at most seven binary digits
// after the point, so "%.7f" writes it exactly.
bool halfway(double value) {
  const double scaled = value * 128.0;
  if (scaled != std::trunc(scaled)) {
    return false;
  }
  char digits[400];
  const int length = std::snprintf(digits, sizeof digits, "%.7f", value);
  return length > 0 && digits[length - 1] == '5';
}

void checkFormatter(float x) {
  const double wide = static_cast<double>(x);
  const std::string text = vq::formatFixed(wide);
  if (std::isfinite(x) && !halfway(wide)) {
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.6f", wide);
    check(text == expected, "formatFixed against printf");
  }
  if (!std::isfinite(x) || text.size() > kReadLimit) {
    return;
  }
  const float loaded = vq::parseFloat(text);
  check(vq::formatFixed(static_cast<double>(loaded)) == text, "the saved text is stable");
  if (std::fabs(x) >= 16.0f) {
    check(std::memcmp(&loaded, &x, sizeof x) == 0, "exact where floats are a millionth apart");
  } else {
    const double step = static_cast<double>(std::nextafter(std::fabs(x), FLT_MAX) - std::fabs(x));
    const double error = std::fabs(static_cast<double>(loaded) - static_cast<double>(x));
    check(error <= 0.5e-6 + step / 2, "within half a millionth");
  }
  check(std::signbit(loaded) == std::signbit(x), "the sign stays");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  checkParsers(text);
  // every group of four bytes, as a float
  for (size_t at = 0; at + sizeof(float) <= size; at += sizeof(float)) {
    float x;
    std::memcpy(&x, data + at, sizeof x);
    checkFormatter(x);
  }
  const int32_t integer = vq::parseInteger(text);
  check(vq::parseInteger(vq::formatInteger(integer)) == integer, "integers round-trip");
  return 0;
}
