#include "settings/numbers.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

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

} // namespace

int32_t parseInteger(std::string_view text) noexcept {
  size_t i = skipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits, stopping just past the int32 range.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    if (magnitude <= kLimit) {
      magnitude = magnitude * 10 + digitValue(text[i]);
    }
  }
  if (negative) {
    return magnitude >= kLimit ? INT32_MIN : static_cast<int32_t>(-magnitude);
  }
  return magnitude >= kLimit ? INT32_MAX : static_cast<int32_t>(magnitude);
}

double parseDouble(std::string_view text) noexcept {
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

  // Hand "d1d2...dn e(E - n)" to from_chars, which rounds correctly and uses no locale.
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

  double magnitude = 0.0;
  const std::from_chars_result result =
      std::from_chars(buffer, end, magnitude, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    return decimalExponent > 0 ? signedInfinity(negative) : signedZero(negative);
  }
  if (result.ec != std::errc()) {
    return 0.0; // cannot happen for the text built above
  }
  return negative ? -magnitude : magnitude;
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

// An unsigned integer of up to 34 limbs of 32 bits, least significant first: room for the largest
// value formatFixed needs, DBL_MAX x 10^6 < 2^1044.
class WideUnsigned {
public:
  explicit WideUnsigned(uint64_t value) noexcept {
    limbs_[0] = static_cast<uint32_t>(value);
    limbs_[1] = static_cast<uint32_t>(value >> 32);
    used_ = 2;
    trim();
  }

  bool isZero() const noexcept { return used_ == 0; }

  void multiply(uint32_t factor) noexcept {
    uint64_t carry = 0;
    for (size_t k = 0; k < used_; ++k) {
      const uint64_t product = uint64_t{limbs_[k]} * factor + carry;
      limbs_[k] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0 && used_ < kLimbs) {
      limbs_[used_++] = static_cast<uint32_t>(carry);
    }
  }

  // this += 2^bit
  void addPowerOfTwo(size_t bit) noexcept {
    size_t k = bit / 32;
    uint64_t carry = uint64_t{1} << (bit % 32);
    for (; carry != 0 && k < kLimbs; ++k) {
      const uint64_t sum = uint64_t{limbs_[k]} + carry;
      limbs_[k] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
      if (k >= used_) {
        used_ = k + 1;
      }
    }
  }

  void shiftLeft(size_t bits) noexcept {
    const size_t whole = bits / 32;
    const size_t part = bits % 32;
    if (used_ == 0) {
      return;
    }
    size_t newUsed = used_ + whole + 1;
    if (newUsed > kLimbs) {
      newUsed = kLimbs; // never reached by formatFixed's values
    }
    for (size_t k = newUsed; k-- > 0;) {
      const uint64_t high = k >= whole && k - whole < used_ ? limbs_[k - whole] : 0;
      const uint64_t low = k >= whole + 1 && k - whole - 1 < used_ ? limbs_[k - whole - 1] : 0;
      const uint64_t pair = (high << 32) | low;
      limbs_[k] = static_cast<uint32_t>(pair >> (32 - part));
    }
    used_ = newUsed;
    trim();
  }

  void shiftRight(size_t bits) noexcept {
    const size_t whole = bits / 32;
    const size_t part = bits % 32;
    if (whole >= used_) {
      used_ = 0;
      return;
    }
    const size_t newUsed = used_ - whole;
    for (size_t k = 0; k < newUsed; ++k) {
      const uint64_t low = limbs_[k + whole];
      const uint64_t high = k + whole + 1 < used_ ? limbs_[k + whole + 1] : 0;
      limbs_[k] = static_cast<uint32_t>(((high << 32) | low) >> part);
    }
    used_ = newUsed;
    trim();
  }

  // this /= divisor; returns the remainder.
  uint32_t divide(uint32_t divisor) noexcept {
    uint64_t remainder = 0;
    for (size_t k = used_; k-- > 0;) {
      const uint64_t current = (remainder << 32) | limbs_[k];
      limbs_[k] = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    trim();
    return static_cast<uint32_t>(remainder);
  }

private:
  static constexpr size_t kLimbs = 34;

  void trim() noexcept {
    while (used_ > 0 && limbs_[used_ - 1] == 0) {
      --used_;
    }
  }

  uint32_t limbs_[kLimbs] = {};
  size_t used_ = 0;
};

constexpr int kDecimals = 6;
constexpr uint32_t kDecimalScale = 1'000'000;   // 10^kDecimals
constexpr uint32_t kChunkScale = 1'000'000'000; // nine decimal digits per division
constexpr int kChunkDigits = 9;

// Bit layout of an IEEE 754 double.
constexpr int kFractionBits = 52;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
constexpr uint32_t kExponentMask = 0x7FF;
constexpr int kExponentBias = 1075; // bias 1023 plus the 52 fraction bits
constexpr int kLeastExponent = -1074;

// Past this many bits of right shift, m x 10^6 (below 2^73) is less than half of one unit, so it
// rounds to 0.
constexpr size_t kShiftToZero = 80;

} // namespace

std::string formatFixed(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto biasedExponent = static_cast<uint32_t>(bits >> kFractionBits) & kExponentMask;
  const uint64_t fraction = bits & kFractionMask;
  if (biasedExponent == kExponentMask) {
    if (fraction != 0) {
      return "nan";
    }
    return negative ? "-inf" : "inf";
  }

  // |value| = mantissa x 2^exponent exactly.
  uint64_t mantissa = fraction;
  int exponent = kLeastExponent;
  if (biasedExponent != 0) {
    mantissa |= uint64_t{1} << kFractionBits;
    exponent = static_cast<int>(biasedExponent) - kExponentBias;
  }

  // scaled = |value| x 10^6, rounded to an integer with halves going up (away from zero).
  WideUnsigned scaled(mantissa);
  scaled.multiply(kDecimalScale);
  if (exponent >= 0) {
    scaled.shiftLeft(static_cast<size_t>(exponent));
  } else {
    const auto shift = static_cast<size_t>(-exponent);
    if (shift >= kShiftToZero) {
      scaled.shiftRight(kShiftToZero + 64); // clears it
    } else {
      scaled.addPowerOfTwo(shift - 1);
      scaled.shiftRight(shift);
    }
  }

  // Its decimal digits, least significant chunk first, written backwards into `digits`.
  char digits[352];
  char *const digitsEnd = digits + sizeof digits;
  char *first = digitsEnd;
  while (!scaled.isZero()) {
    uint32_t chunk = scaled.divide(kChunkScale);
    for (int k = 0; k < kChunkDigits; ++k) {
      *--first = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  while (first < digitsEnd && *first == '0') {
    ++first;
  }
  // At least one digit before the point and six after it.
  while (digitsEnd - first < kDecimals + 1) {
    *--first = '0';
  }

  std::string text;
  text.reserve(static_cast<size_t>(digitsEnd - first) + 2);
  if (negative) {
    text.push_back('-');
  }
  text.append(first, digitsEnd - kDecimals);
  text.push_back('.');
  text.append(digitsEnd - kDecimals, digitsEnd);
  return text;
}

} // namespace vq
