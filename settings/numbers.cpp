#include "settings/numbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <version>

// Whether the C++ library converts reals with std::from_chars and std::to_chars; where it does
// not (the C++ library of emscripten's toolchain), the C library's strtod and snprintf serve.
// Both are exact in the C libraries this builds with (emscripten's, and glibc's), and the locale
// plays no part: the text strtod reads has no decimal point, and the one snprintf writes, in
// whatever locale the host chose, gets a '.' back. VQ_C_LIBRARY_NUMBERS builds the second way
// anywhere, so that the tests check it natively too.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L && !defined(VQ_C_LIBRARY_NUMBERS)
#define VQ_REAL_CHARCONV 1
#else
#define VQ_REAL_CHARCONV 0
#endif

namespace vq {
namespace {

// The white space that C's isspace() accepts in the "C" locale.
constexpr bool isSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr int digitValue(char c) noexcept { return c - '0'; }

size_t skipSpace(std::string_view text, size_t i) noexcept {
  while (i < text.size() && isSpace(text[i])) {
    ++i;
  }
  return i;
}

// ---- parsing reals -----------------------------------------------------------------------------

// Significant digits kept for the correctly rounded conversion. Every halfway point between two
// doubles has at most 767 significant digits, so the first 800 digits plus one "sticky" digit
// standing for all the dropped ones (1 if any of them is non-zero) round exactly as the whole text.
constexpr size_t kKeptDigits = 800;

// Decimal exponents (of the form 0.ddd x 10^E) beyond which the value certainly overflows or
// underflows a double; in between std::from_chars decides.
constexpr int64_t kCertainOverflow = 310;   // 0.1e310 = 1e309 > DBL_MAX
constexpr int64_t kCertainUnderflow = -330; // < 1e-330, well below half the least denormal

// Exponent digits past this magnitude no longer change the outcome (overflow or underflow), so
// the exponent saturates here instead of overflowing.
constexpr int64_t kExponentCap = 1'000'000'000'000'000;

double signedZero(bool negative) noexcept { return negative ? -0.0 : 0.0; }

double signedInfinity(bool negative) noexcept {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  return negative ? -kInfinity : kInfinity;
}

// Writes the non-negative integer `value` in decimal at `out`, returning the end.
char *writeDecimal(char *out, int64_t value) noexcept {
  return std::to_chars(out, out + 24, value).ptr;
}

// The double nearest to `text` .. `end`, "DIGITSeEXPONENT" with no sign and no point, ties to
// even; followed by a zero byte at `end`. Beyond the range of doubles: an infinity when `large`,
// zero otherwise.
double nearestDouble(const char *text, const char *end, bool large) noexcept {
#if VQ_REAL_CHARCONV
  double value = 0.0;
  const std::from_chars_result result =
      std::from_chars(text, end, value, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return result.ec == std::errc() ? value : 0.0; // no other error for the text built here
#else
  // Past the range strtod gives the infinity, and zero for what rounds to zero, itself.
  (void)end;
  (void)large;
  return std::strtod(text, nullptr);
#endif
}

// parseInteger, and in `length` the number of characters of its prefix (0 when none).
int32_t integerPrefix(std::string_view text, size_t &length) noexcept {
  size_t i = skipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits, stopping just past the int32 range.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  const size_t firstDigit = i;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    if (magnitude <= kLimit) {
      magnitude = magnitude * 10 + digitValue(text[i]);
    }
  }
  length = i > firstDigit ? i : 0;
  if (negative) {
    return magnitude >= kLimit ? INT32_MIN : static_cast<int32_t>(-magnitude);
  }
  return magnitude >= kLimit ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// parseDouble, and in `length` the number of characters of its prefix (0 when none).
double realPrefix(std::string_view text, size_t &length) noexcept {
  length = 0;
  size_t i = skipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // The mantissa as significant digits d1 d2 ... (leading zeros dropped) and the position of the
  // decimal point among them: the value is 0.d1d2... x 10^pointPosition.
  char digits[kKeptDigits + 1];
  size_t count = 0;
  bool droppedNonZero = false;
  bool anyDigit = false;
  int64_t pointPosition = 0;
  auto takeDigit = [&](char c) {
    if (count < kKeptDigits) {
      digits[count++] = c;
    } else if (c != '0') {
      droppedNonZero = true;
    }
  };
  for (; i < text.size() && isDigit(text[i]); ++i) {
    anyDigit = true;
    if (count == 0 && text[i] == '0') {
      continue; // a leading zero
    }
    takeDigit(text[i]);
    ++pointPosition;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      anyDigit = true;
      if (count == 0 && text[i] == '0') {
        --pointPosition; // a leading zero after the point
        continue;
      }
      takeDigit(text[i]);
    }
  }
  if (!anyDigit) {
    return 0.0; // no valid prefix: not even the sign counts
  }
  length = i;

  // An exponent belongs to the prefix only when at least one digit follows the mark and sign.
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      negativeExponent = text[j] == '-';
      ++j;
    }
    if (j < text.size() && isDigit(text[j])) {
      for (; j < text.size() && isDigit(text[j]); ++j) {
        if (exponent < kExponentCap) {
          exponent = exponent * 10 + digitValue(text[j]);
        }
      }
      if (negativeExponent) {
        exponent = -exponent;
      }
      length = j;
    }
  }

  if (count == 0) {
    return signedZero(negative); // all digits were zeros
  }
  const int64_t decimalExponent = pointPosition + exponent;
  if (decimalExponent > kCertainOverflow) {
    return signedInfinity(negative);
  }
  if (decimalExponent < kCertainUnderflow) {
    return signedZero(negative);
  }
  if (droppedNonZero) {
    digits[count++] = '1';
  }

  // "d1d2...dn e(E - n)", for a conversion that rounds correctly and uses no locale.
  char buffer[kKeptDigits + 1 + 32];
  char *end = buffer;
  for (size_t k = 0; k < count; ++k) {
    *end++ = digits[k];
  }
  *end++ = 'e';
  const int64_t scale = decimalExponent - static_cast<int64_t>(count);
  if (scale < 0) {
    *end++ = '-';
  }
  end = writeDecimal(end, scale < 0 ? -scale : scale);
  *end = '\0';

  const double magnitude = nearestDouble(buffer, end, decimalExponent > 0);
  return negative ? -magnitude : magnitude;
}

} // namespace

int32_t parseInteger(std::string_view text) noexcept {
  size_t length = 0;
  return integerPrefix(text, length);
}

size_t integerPrefixLength(std::string_view text) noexcept {
  size_t length = 0;
  (void)integerPrefix(text, length);
  return length;
}

double parseDouble(std::string_view text) noexcept {
  size_t length = 0;
  return realPrefix(text, length);
}

size_t realPrefixLength(std::string_view text) noexcept {
  size_t length = 0;
  (void)realPrefix(text, length);
  return length;
}

float roundToFloat(double value) noexcept {
  // FLT_MAX plus half of its unit in the last place: from here on, rounding to nearest (the tie
  // going to the even neighbour 2^128) gives an infinity.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  constexpr double kLargestFloat = static_cast<double>(FLT_MAX);
  if (value >= kRoundsToInfinity) {
    return std::numeric_limits<float>::infinity();
  }
  if (value <= -kRoundsToInfinity) {
    return -std::numeric_limits<float>::infinity();
  }
  // Between FLT_MAX and the threshold the nearest float is FLT_MAX; a cast of such a value would
  // be outside the float range, which C++ leaves undefined.
  if (value > kLargestFloat) {
    return FLT_MAX;
  }
  if (value < -kLargestFloat) {
    return -FLT_MAX;
  }
  return static_cast<float>(value);
}

float parseFloat(std::string_view text) noexcept { return roundToFloat(parseDouble(text)); }

// ---- formatting --------------------------------------------------------------------------------

std::string formatInteger(int32_t value) {
  char buffer[16];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

namespace {

constexpr int kDecimals = 6;
// Every double lies below 10^309, so fixed notation with one decimal more than kDecimals needs at
// most 309 digits, the sign, the point and 7 decimals.
constexpr size_t kFixedTextSize = 320;

// Whether `value` lies exactly halfway between two multiples of 10^-6. Such a value is
// (2k + 1) / (2 x 10^6) = (2k + 1) / (2^7 x 5^6); as a double, whose denominator is a power of
// two, 5^6 must divide 2k + 1, which leaves the odd multiples of 2^-7.
bool isHalfwayAtTheLastDecimal(double value) noexcept {
  const double scaled = value * 0x1p7; // exact, or an infinity for values far beyond any half
  return std::isfinite(scaled) && scaled == std::trunc(scaled) && std::fmod(scaled, 2.0) != 0.0;
}

// Writes the finite `value` in fixed notation with `decimals` decimals, the exact value rounded
// to nearest, ties to even, into `text` .. `last` (room enough), returning the end.
char *writeFixed(char *text, char *last, double value, int decimals) noexcept {
#if VQ_REAL_CHARCONV
  return std::to_chars(text, last, value, std::chars_format::fixed, decimals).ptr;
#else
  const int length = std::snprintf(text, static_cast<size_t>(last - text), "%.*f", decimals, value);
  if (length <= 0 || length >= last - text) {
    return text;
  }
  char *end = text + length;
  // The locale's decimal point (a ',' in many, several bytes in some) becomes '.'.
  char *point = text + (*text == '-' ? 1 : 0);
  while (point < end && isDigit(*point)) {
    ++point;
  }
  char *after = point;
  while (after < end && !isDigit(*after)) {
    ++after;
  }
  if (after > point) {
    *point = '.';
    end = std::copy(after, end, point + 1);
  }
  return end;
#endif
}

} // namespace

std::string formatFixed(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  // writeFixed gives the exact value rounded to the precision asked for, ties to even. Only an
  // exact half differs from what "%f" means here; its expansion ends at the seventh decimal, so
  // those seven digits are exact, and the last one, a 5, goes up into the sixth.
  char text[kFixedTextSize];
  const bool halfway = isHalfwayAtTheLastDecimal(value);
  std::string fixed(text,
                    writeFixed(text, text + sizeof text, value, kDecimals + (halfway ? 1 : 0)));
  if (halfway) {
    fixed.pop_back(); // the 5
    size_t k = fixed.size();
    while (k > 0 && (fixed[k - 1] == '9' || fixed[k - 1] == '.')) {
      if (fixed[--k] == '9') {
        fixed[k] = '0';
      }
    }
    if (k > 0 && fixed[k - 1] != '-') {
      ++fixed[k - 1];
    } else {
      fixed.insert(k, 1, '1'); // all nines: one digit more
    }
  }
  return fixed;
}

} // namespace vq
