// Number text of the profile file: parsing and formatting that are exact, locale-independent and
// give the same result on every platform.
//
// Parsing takes the longest valid prefix, as C's atoi and strtod do, but reads only plain
// decimal: leading white space (space, tab, line feed, vertical tab, form feed, carriage return),
// an optional sign and then digits for integers; digits with an optional decimal point and an
// optional exponent introduced by e, E, d or D for reals. There are no hexadecimal numbers and no
// words such as "inf" or "nan". A text without a valid prefix gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq {

// The integer spelled by the longest prefix of `text` of the form [white space][sign]digits;
// 0 when there is none. Values beyond the int32 range saturate at INT32_MIN / INT32_MAX.
int32_t parseInteger(std::string_view text) noexcept;
// How many characters of `text` that prefix takes, its leading white space included; 0 when there
// is none.
size_t integerPrefixLength(std::string_view text) noexcept;

// The real number spelled by the longest prefix of `text` of the form
// [white space][sign]digits[.digits][(e|E|d|D)[sign]digits] (at least one mantissa digit, before
// or after the point; an exponent mark without digits after it is not part of the prefix),
// correctly rounded to double (to nearest, ties to even). Beyond the double range it is an
// infinity of its sign; below it a zero of its sign. 0 when there is no valid prefix.
double parseDouble(std::string_view text) noexcept;
// How many characters of `text` that prefix takes, its leading white space included; 0 when there
// is none.
size_t realPrefixLength(std::string_view text) noexcept;

// `value` rounded to float (to nearest, ties to even), without undefined behaviour: values that
// round beyond FLT_MAX become an infinity of their sign.
float roundToFloat(double value) noexcept;

// parseDouble, then roundToFloat: what loading stores for a real-valued setting.
float parseFloat(std::string_view text) noexcept;

// The integer in plain decimal, a minus sign when negative: C's "%d".
std::string formatInteger(int32_t value);

// C's "%f": fixed notation with six decimals, exact for every double, with one difference: a value
// lying exactly halfway at the sixth decimal rounds away from zero (0.0078125 -> "0.007813";
// C libraries round such a value to even). Huge values are written whole (1e300 gives 301 digits
// before the point). A negative value keeps its sign even when it rounds to zero, as "%f" does
// ("-0.000000" for -0.0 and for -1e-9). Infinities give "inf" and "-inf", every NaN "nan".
std::string formatFixed(double value);

} // namespace vq
