// The settings subsystem: number text, clamping, the INI profile store, loading and saving
// through the key table, and the module's two settings callbacks through the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include "module/velquorandine.h"
#include "settings/clamp.h"
#include "settings/ini_store.h"
#include "settings/ini_text.h"
#include "settings/numbers.h"
#include "settings/profile.h"
#include "settings/profile_report.h"
#include "settings/settings_table.h"
#include "settings/text_encoding.h"
#include "tests/support/cases.h"
#include "tests/support/files.h"
#include "tests/support/text.h"
#if !defined(_WIN32)
#include "settings/file_size_limit.h"
#include "tests/support/child_process.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;
using vq::testing::readFile;
using vq::testing::TempFolder;
using vq::testing::visible;
using vq::testing::writeFile;

// Infinity and NaN serve as expected results and, in the clamping and saving tests, as inputs. NaN
// compares unequal to itself, so expected values that may hold it go through sameDouble or
// sameFloat, not through EXPECT_EQ.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// ---- helpers ------------------------------------------------------------------------------------

// Same value and sign, or both NaN.
bool sameDouble(double a, double b) {
  // Comparing bit patterns tells -0.0 from 0.0, which == would take for equal. NaN gets its own
  // test because two NaNs may differ in sign or payload bits and still count as the same result
  // here.
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
bool sameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Compares the three integers with == and the four reals with sameFloat, so a lost minus sign on
// zero is a difference and a NaN field can be expected. A field added to Settings has to be added
// here and in describe, or the tests would pass without looking at it.
bool sameSettings(const Settings &a, const Settings &b) {
  return a.Inverted == b.Inverted && a.Enhance == b.Enhance && a.ColouredHighs == b.ColouredHighs &&
         sameFloat(a.MinHue, b.MinHue) && sameFloat(a.MaxHue, b.MaxHue) &&
         sameFloat(a.Brightness, b.Brightness) && sameFloat(a.Saturation, b.Saturation);
}

// Prints the reals with %a, which writes a float's exact value in hexadecimal. Two settings that
// differ in the last bit then look different in a failure message, where a rounded decimal could
// show them as equal.
std::string describe(const Settings &s) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{Inverted %d, Enhance %d, ColouredHighs %d, MinHue %a, MaxHue %a, Brightness %a, "
                "Saturation %a}",
                s.Inverted, s.Enhance, s.ColouredHighs, static_cast<double>(s.MinHue),
                static_cast<double>(s.MaxHue), static_cast<double>(s.Brightness),
                static_cast<double>(s.Saturation));
  return text;
}

// Reads one key through the INI store with a buffer of `bufferSize`.
std::string iniRead(const fs::path &path, const char *section, const char *key,
                    const char *defaultText = "<default>", uint32_t bufferSize = 256) {
  // The '#' fill makes sure that the terminator found below was written by readIniValue and is not
  // a zero left over from fresh memory. The buffer has one byte more than the size passed on, so
  // it holds storage even for a size of 0.
  std::vector<char> buffer(bufferSize + 1, '#');
  const std::string file = path.string();
  const uint32_t length =
      vq::readIniValue(section, key, defaultText, buffer.data(), bufferSize, file.c_str());
  // Ties the returned count to the text: the length must leave out the terminator and must be the
  // length after cutting, not the length of the whole value in the file. Each caller of iniRead
  // gets this check on top of its own.
  EXPECT_EQ(length, std::strlen(buffer.data())) << "the length reported is the length copied";
  return std::string(buffer.data());
}

// Header line for the section that the settings live under. LoadProfile.FromFiles puts it between
// a decoy section and the lines of each case.
const std::string kSection = "[Velquorandine]\n";

// ---- integers -----------------------------------------------------------------------------------

TEST(ParseInteger, LongestDecimalPrefix) {
  struct Case {
    std::string_view text;
    int32_t expected;
  };
  // A sign counts only when a digit follows at once, so "- 1" and "+-1" give 0, and text without a
  // number gives 0 as well. Values out of range stick at the nearest limit and do not wrap:
  // 2147483648 gives INT32_MAX. The "\xA0" "5" literal is split because a hex escape takes in all
  // hex digits after it, so the 5 would become part of the escape.
  const Case cases[] = {
      {"0", 0},
      {"1", 1},
      {"-1", -1},
      {"+7", 7},
      {" \t\n\v\f\r42", 42},
      {"12abc", 12},
      {"007", 7},
      {"1.9", 1},
      {"1e3", 1},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"- 1", 0},
      {"--1", 0},
      {"+-1", 0},
      {"0x1F", 0},
      {"\xA0"
       "5",
       0}, // a no-break space is no white space
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999999", INT32_MAX},
      {"-99999999999999999999999999", INT32_MIN},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vq::parseInteger(c.text), c.expected) << '"' << visible(c.text) << '"';
  }
}

TEST(FormatInteger, PlainDecimal) {
  struct Case {
    int32_t value;
    std::string_view expected;
  };
  // INT32_MIN is the case to watch: its magnitude 2147483648 does not fit an int32_t, so a
  // formatter that negates first and prints digits afterwards would overflow on it.
  const Case cases[] = {{0, "0"},
                        {1, "1"},
                        {-1, "-1"},
                        {1234, "1234"},
                        {-987, "-987"},
                        {INT32_MAX, "2147483647"},
                        {INT32_MIN, "-2147483648"}};
  for (const Case &c : cases) {
    EXPECT_EQ(vq::formatInteger(c.value), c.expected);
  }
}

// ---- reals: parsing -----------------------------------------------------------------------------

// 2^-n written out exactly in decimal ("0." and n digits), by halving digit by digit.
std::string exactPowerOfHalf(int n) {
  std::string digits; // the digits after the point
  int carry = 1;      // the value so far is carry + 0.digits, starting from 1
  // Each pass is one long division by two and adds one digit, because the last digit is 5 and
  // leaves a remainder. Starting from 1 the digits go "5", "25", "125", so n = 3 gives "0.125".
  // Pass n of at least 1; without a pass there are no digits after the point.
  for (int step = 0; step < n; ++step) {
    std::string halved;
    int remainder = carry;
    for (const char c : digits) {
      // The remainder of the digit before counts as ten here. Halving "25" takes 2 to 1 with
      // remainder 0, then 5 to 2 with remainder 1, and the line after the loop turns that last
      // remainder into a 5, which makes "125".
      const int current = remainder * 10 + (c - '0');
      halved += static_cast<char>('0' + current / 2);
      remainder = current % 2;
    }
    halved += remainder != 0 ? '5' : '0';
    digits = halved;
    // Only the first pass has a whole part to divide. After it the value is below 1, so the next
    // divisions start with remainder 0.
    carry = 0;
  }
  return "0." + digits;
}

TEST(ParseDouble, LongestValidPrefix) {
  struct Case {
    std::string text;
    double expected;
  };
  // halfway between 0 and the least denormal, and between 1 and the next double
  const std::string halfLeastDenormal = exactPowerOfHalf(1075);
  // Dropping the "0" of "0.000..." and putting "1" in front gives 1 + 2^-53 in full. Doubles just
  // above 1 lie 2^-52 apart, so this is the exact middle between 1 and its upper neighbour.
  const std::string halfAfterOne = "1" + exactPowerOfHalf(53).substr(1);
  // Checks the helper itself against a known expansion before its texts are used as cases. Were
  // exactPowerOfHalf wrong, the halfway cases below would test some other number and their
  // failures would mislead.
  ASSERT_EQ(halfAfterOne, "1.00000000000000011102230246251565404236316680908203125");
  // An exponent counts only when digits follow it, so "1e+" is 1, and 'd' works like 'e'. Digits
  // and exponent must be combined before deciding on overflow: "0.", 400 zeros and "1e401" is
  // 10^-401 times 10^401, which is 1. Signs survive on zero, and words such as "inf" are no
  // numbers, so they give 0.
  const Case cases[] = {
      {"0.75", 0.75},
      {"5.0", 5.0},
      {"1", 1.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5e1", -5.0},
      {"+2.5E+2", 250.0},
      {"1d2", 100.0},
      {"1D-2", 0.01},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1e-x", 1.0},
      {"1d", 1.0},
      {"2.5e1.5", 25.0},
      {"1.5.5", 1.5},
      {" \t\n\v\f\r-3", -3.0},
      {"1,5", 1.0}, // a comma is never a decimal point
      {"12abc", 12.0},
      {"0x10", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"-.", 0.0},
      {"e5", 0.0},
      {"", 0.0},
      {"inf", 0.0},
      {"-inf", 0.0},
      {"infinity", 0.0},
      {"nan", 0.0},
      {"-nan", 0.0},
      {"-0", -0.0},
      {"-0.0e99", -0.0},
      {"0e-99999", 0.0},
      {"1e400", kInfinity},
      {"-1e400", -kInfinity},
      {"1e99999999999999999999999999", kInfinity},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999999999", 0.0},
      {"0." + std::string(400, '0') + "1e401", 1.0},
      {"1" + std::string(400, '0') + "e-400", 1.0},
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},
      {"1.7976931348623159e308", kInfinity},
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062327e-324", 0.0},
      // exact halves go to the even neighbour; anything beyond, even 800 digits on, goes up
      {halfLeastDenormal, 0.0},
      {"-" + halfLeastDenormal, -0.0},
      {halfLeastDenormal + "e0", 0.0},
      {halfLeastDenormal + std::string(100, '0') + "1", std::numeric_limits<double>::denorm_min()},
      {halfLeastDenormal + "00001e-0", std::numeric_limits<double>::denorm_min()},
      {halfAfterOne, 1.0},
      {halfAfterOne + std::string(900, '0'), 1.0},
      {halfAfterOne + std::string(900, '0') + "1", std::nextafter(1.0, 2.0)},
      {halfAfterOne + std::string(900, '0') + "1e0", std::nextafter(1.0, 2.0)},
      {"-" + halfAfterOne + "1", -std::nextafter(1.0, 2.0)},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const Case &c : cases) {
    const double parsed = vq::parseDouble(c.text);
    // Only the first 60 characters are shown, since some texts run to hundreds of digits. The
    // value appears in decimal and in hexadecimal, because a wrong last bit may not show in the
    // short decimal form.
    EXPECT_TRUE(sameDouble(parsed, c.expected))
        << '"' << visible(c.text.substr(0, 60)) << "\" gave " << parsed << " (" << std::hexfloat
        << parsed << "), expected " << c.expected << std::defaultfloat;
  }
}

#if defined(__GLIBC__) || defined(__MINGW32__)
// glibc's strtod rounds correctly, and so does MinGW-w64's own (the C++ library has it replace
// the system's); in the "C" locale it must agree with parseDouble on every plain decimal text.
// Random texts cover the whole range, long mantissas and the boundaries.
TEST(ParseDouble, AgreesWithCorrectlyRoundedStrtod) {
  // The seed is fixed, so a failing text comes back on the next run. That holds for one C++
  // library only: the standard defines the engine's numbers exactly but leaves the algorithms of
  // the distributions open.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> digit(0, 9);
  // Reaches past both ends of the double range, which runs from about 5e-324 to 1.8e308, so
  // overflow to infinity, underflow to zero and denormals all come up in the sample.
  std::uniform_int_distribution<int> exponent(-350, 330);
  std::uniform_int_distribution<int> shortLength(1, 25);
  std::uniform_int_distribution<int> longLength(26, 1200);
  // Draws 0 to 3, so a test for 0 succeeds about one time in four. About a quarter of the texts
  // are negative, a quarter have the long mantissa and a quarter go without an exponent.
  std::uniform_int_distribution<int> coin(0, 3);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (coin(random) == 0) {
      text += '-';
    }
    const int length = coin(random) == 0 ? longLength(random) : shortLength(random);
    // A point at 0 gives a text such as ".123". When the position equals the length, the loop
    // below ends before it gets there and the text has no point at all, so whole numbers are
    // covered too.
    const int point = std::uniform_int_distribution<int>(0, length)(random);
    for (int k = 0; k < length; ++k) {
      if (k == point) {
        text += '.';
      }
      text += static_cast<char>('0' + digit(random));
    }
    if (coin(random) != 0) {
      text += 'e' + std::to_string(exponent(random));
    }
    // strtod follows the C library's locale and needs "C" here to take '.' as the decimal point.
    // NumberText.IgnoresTheLocale therefore sets "C" again before it finishes.
    const double expected = std::strtod(text.c_str(), nullptr);
    const double parsed = vq::parseDouble(text);
    ASSERT_TRUE(sameDouble(parsed, expected))
        << '"' << text << "\" gave " << std::hexfloat << parsed << ", strtod " << expected;
  }
}
#endif

// How much of a text each parse reads: the same prefix that gives its value.
TEST(NumberPrefix, LengthOfWhatTheParseReads) {
  struct Case {
    std::string_view text;
    size_t integer;
    size_t real;
  };
  // Leading white space is part of the length when a number follows: " \t12x" gives 4. Without a
  // number the length is 0, even when blanks and a sign were passed over, as in " -". An
  // unfinished exponent is left out, so "1e+" counts 1 while "1e+5" counts 4 as a real and 1 as an
  // integer.
  const Case cases[] = {
      {"", 0, 0},     {"x", 0, 0},         {"+", 0, 0},
      {" -", 0, 0},   {"12", 2, 2},        {" \t12x", 4, 4},
      {"-7.5", 2, 4}, {".5", 0, 2},        {"5.", 1, 2},
      {".", 0, 0},    {"1e", 1, 1},        {"1e+", 1, 1},
      {"1e+5", 1, 4}, {"2.5d-1z", 1, 6},   {"0.5.5", 1, 3},
      {"1 2", 1, 1},  {"\v\f\r\n3", 5, 5}, {"99999999999", 11, 11},
      {"inf", 0, 0},  {"0x10", 1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vq::integerPrefixLength(c.text), c.integer) << '"' << visible(c.text) << '"';
    EXPECT_EQ(vq::realPrefixLength(c.text), c.real) << '"' << visible(c.text) << '"';
    // Parsing just the prefix must give the same value as parsing the whole text, which ties the
    // length functions to the parsers. For a length of 0 both sides parse to 0.
    EXPECT_EQ(vq::parseInteger(c.text.substr(0, c.integer)), vq::parseInteger(c.text));
    EXPECT_EQ(vq::parseDouble(c.text.substr(0, c.real)), vq::parseDouble(c.text));
  }
}

TEST(RoundToFloat, NearestEvenWithoutOverflow) {
  struct Case {
    double value;
    float expected;
  };
  // Floats just above 1 are 2^-23 apart, so 1 + 2^-24 is a tie, and adding 2^-50 is enough to tip
  // it upwards. At the top, FLT_MAX and 2^128 have their middle at 0x1.ffffffp127: a double below
  // it stays FLT_MAX, and the middle itself already becomes infinity.
  const Case cases[] = {
      {0.75, 0.75f},
      {-0.0, -0.0f},
      {1.0 + 0x1p-24, 1.0f},                      // a tie goes to the even neighbour
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},       // the even neighbour is the upper one
      {1.0 + 0x1p-24 + 0x1p-50, 1.0f + 0x1p-23f}, // above the tie
      {static_cast<double>(FLT_MAX), FLT_MAX},
      {0x1.fffffefffffffp127, FLT_MAX}, // beyond FLT_MAX, below the point where it rounds up
      {-0x1.fffffefffffffp127, -FLT_MAX},
      {0x1.ffffffp127, kFloatInfinity}, // the tie between FLT_MAX and 2^128 goes to 2^128
      {-0x1.ffffffp127, -kFloatInfinity},
      {1e39, kFloatInfinity},
      {-1e39, -kFloatInfinity},
      {DBL_MAX, kFloatInfinity},
      {kInfinity, kFloatInfinity},
      {-kInfinity, -kFloatInfinity},
      {0x1p-149, 0x1p-149f}, // the least float denormal
      {0x1p-150, 0.0f},      // half of it: the tie goes to zero
      {0x1.000001p-150, 0x1p-149f},
      {-0x1p-151, -0.0f},
      {1e-300, 0.0f},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(sameFloat(vq::roundToFloat(c.value), c.expected))
        << std::hexfloat << c.value << " gave " << vq::roundToFloat(c.value);
  }
  EXPECT_TRUE(std::isnan(vq::roundToFloat(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ParseFloat, RoundsToDoubleThenToFloat) {
  struct Case {
    std::string_view text;
    float expected;
  };
  // The middle between FLT_MAX and 2^128 is about 3.402823568e38, so 3.40282356e38 stays finite
  // and 3.40282357e38 becomes infinity. At the bottom, the least denormal is about 1.4e-45:
  // 1.5e-45 rounds to it, while 1e-46 is less than half of it and gives 0.
  const Case cases[] = {
      {"0.75", 0.75f},
      {"0.1", 0.1f},
      {"-2.5", -2.5f},
      {"1e39", kFloatInfinity},
      {"-1e39", -kFloatInfinity},
      {"1e400", kFloatInfinity},
      {"1e-400", 0.0f},
      {"3.40282356e38", FLT_MAX},
      {"3.40282357e38", kFloatInfinity},
      {"1e-46", 0.0f},
      {"1.5e-45", 0x1p-149f},
      // Rounded straight to float this would be 1 + 2^-23; the double stage lands exactly on the
      // halfway point 1 + 2^-24 first, which then goes to the even float 1.
      {"1.000000059604644775390625000000001", 1.0f},
      {"inf", 0.0f},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(sameFloat(vq::parseFloat(c.text), c.expected))
        << '"' << c.text << "\" gave " << std::hexfloat << vq::parseFloat(c.text);
  }
}

// ---- reals: formatting --------------------------------------------------------------------------

TEST(FormatFixed, SixDecimalsHalvesAwayFromZero) {
  // The expected texts come from a shared table. The rule differs from "%f" on exact halves:
  // 0.0078125 must become "0.007813", while printf's rounding to even gives "0.007812".
  for (const vq::cases::FixedCase &c : vq::cases::kFixedTexts) {
    EXPECT_EQ(vq::formatFixed(c.value), c.text) << std::hexfloat << c.value;
  }
}

TEST(FormatFixed, LargestDoubleWrittenWhole) {
  // DBL_MAX has 309 digits before the point, and ".000000" adds seven characters. The digits near
  // the end must be the true ones of the binary value, not zeros after the seventeen or so that
  // identify a double, so both ends of the text are checked.
  const std::string text = vq::formatFixed(DBL_MAX);
  EXPECT_EQ(text.size(), 309u + 7u);
  EXPECT_EQ(text.substr(0, 20), "17976931348623157081");
  EXPECT_EQ(text.substr(text.size() - 13), "858368.000000");
  EXPECT_EQ(vq::formatFixed(-DBL_MAX), "-" + text);
}

#if defined(__GLIBC__) || defined(__MINGW32__)
// glibc prints any number of decimals exactly, and so does MinGW-w64's own printf family (the C++
// library has it replace the system's). Rounding that exact expansion at the sixth
// decimal by hand (up when the seventh digit is 5 or more, which is "halves away from zero")
// gives the expected text for any double; where the value is no exact half, it is also "%f".
std::string referenceFixed(double value) {
  // 1100 decimals hold any double without rounding, as the least denormal, 2^-1074, needs 1074 of
  // them. With up to 309 digits ahead of the point, the point and the terminator, the text stays
  // below 1500 bytes.
  std::vector<char> exact(1500);
  std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value));
  std::string digits(exact.data());
  const size_t point = digits.find('.');
  // The character at point + 7 is the seventh decimal. The expansion is exact, so this digit alone
  // decides: 5 or more means at least half a step, whatever follows it.
  const bool roundUp = digits[point + 7] >= '5';
  // Whole part and six decimals are joined into one string of digits without the point, so a carry
  // can run from the decimals into the whole part without a special case. The point goes back in
  // at the end, six digits from the right.
  std::string kept = digits.substr(0, point) + digits.substr(point + 1, 6);
  if (roundUp) {
    size_t k = kept.size();
    // Adds one to the last digit by hand: trailing nines turn to zeros and the digit before them
    // goes up. "0999999" becomes "1000000", that is 1.000000. For "9999999" no digit is left to
    // raise, so a 1 goes in front and the result is 10.000000.
    while (k > 0 && kept[k - 1] == '9') {
      kept[--k] = '0';
    }
    if (k == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[k - 1];
    }
  }
  // The sign is read from the value's sign bit and not from the rounded digits, so a tiny negative
  // number is expected as "-0.000000".
  const std::string sign = std::signbit(value) ? "-" : "";
  return sign + kept.substr(0, kept.size() - 6) + "." + kept.substr(kept.size() - 6);
}

bool isExactHalf(double value) {
  // Looks at the exact decimals from the seventh on: an exact half is a 5 followed by nothing but
  // zeros. The search starts at index 1 to step over the 5 itself.
  std::vector<char> exact(1500);
  std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value));
  const std::string_view digits(exact.data());
  const std::string_view beyond = digits.substr(digits.find('.') + 7);
  return beyond.front() == '5' && beyond.find_first_not_of('0', 1) == std::string_view::npos;
}

TEST(FormatFixed, MatchesExactExpansion) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int i = 0; i < 4000; ++i) {
    // Random bits also form infinities and NaNs. They are passed over in the loop below, as the
    // reference works on decimal digits only.
    values.push_back(std::bit_cast<double>(random())); // any bit pattern, all magnitudes
  }
  std::uniform_real_distribution<double> moderate(-1000.0, 1000.0);
  for (int i = 0; i < 4000; ++i) {
    // Going through float gives the kind of value that saving meets, since the settings are floats
    // widened to double before they are formatted.
    values.push_back(static_cast<double>(static_cast<float>(moderate(random))));
  }
  for (int i = 0; i < 2000; ++i) {
    // multiples of 2^-7 and 2^-10: many exact halves at the sixth decimal
    const double steps = static_cast<double>(static_cast<int>(random() % 2000000) - 1000000);
    // 2^-7 is 0.0078125, so an odd multiple of it has a 5 as its seventh and last decimal, an
    // exact half. Among multiples of 2^-10 the halves are those whose step count is 8 times an odd
    // number, which are the same values again.
    values.push_back(steps * (i % 2 == 0 ? 0x1p-7 : 0x1p-10));
  }
  int halves = 0;
  for (const double value : values) {
    if (!std::isfinite(value)) {
      continue;
    }
    const std::string text = vq::formatFixed(value);
    ASSERT_EQ(text, referenceFixed(value)) << std::hexfloat << value;
    if (isExactHalf(value)) {
      ++halves;
    } else {
      // printf rounds an exact half to the even digit, so "%f" can stand as a second reference
      // only for the other values. The sizes work out as before: 309 digits, a sign, a point and
      // six decimals fit easily.
      char c[1500];
      std::snprintf(c, sizeof c, "%f", value);
      ASSERT_EQ(text, c) << std::hexfloat << value;
    }
  }
  // Guards the test against becoming empty in its main point: without a half among the values, the
  // rule for halves would go unchecked while the test still passed.
  EXPECT_GT(halves, 0) << "the values include exact halves";
}
#endif

// A host may have switched the C library to a decimal-comma locale; the profile text must not
// change with it. Uses an installed German locale, or on glibc compiles one into a temporary
// folder with localedef (Debian's "locales" package holds its sources).
TEST(NumberText, IgnoresTheLocale) {
  const char *const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",
                                      "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"};
  // Trying a locale changes the whole process: on success the comma locale stays in force for the
  // calls that follow, and on failure the last name that could be set may still be active. The
  // decimal point is checked as well, since a locale's name does not guarantee a comma.
  auto chooseCommaLocale = [&]() -> const char * {
    for (const char *name : commaLocales) {
      if (std::setlocale(LC_ALL, name) != nullptr &&
          std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
        return name;
      }
    }
    return nullptr;
  };
  const char *chosen = chooseCommaLocale();
#if defined(__GLIBC__)
  // Holds the compiled locale and lives to the end of the test, so its files exist for as long as
  // LOCPATH points at them.
  TempFolder compiled;
  bool ownLocalePath = false;
  // A LOCPATH that is already set belongs to the environment and is left alone. This is why the
  // test compiles a locale only when the variable is absent, and why it can simply unset it
  // afterwards.
  if (chosen == nullptr && std::getenv("LOCPATH") == nullptr) {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (compiled / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0 &&
        setenv("LOCPATH", compiled.path().string().c_str(), 1) == 0) {
      ownLocalePath = true;
      // The same names are tried once more, because glibc now searches the folder in LOCPATH,
      // where "de_DE.UTF-8" has just been made.
      chosen = chooseCommaLocale();
    }
  }
#endif
  if (chosen == nullptr) {
    // The attempts may have left some locale without a comma active, so "C" is put back before
    // skipping, or the tests that run later would inherit it.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no decimal-comma locale is installed, and none could be compiled";
  }
  // The three calls run while the comma locale is active, and their results are kept. The
  // comparisons wait until "C" is back, so the locale cannot leak into the messages or into later
  // tests.
  const std::string formatted = vq::formatFixed(0.75);
  const float parsed = vq::parseFloat("0.75");
  const float commaParsed = vq::parseFloat("0,75");
  std::setlocale(LC_ALL, "C");
#if defined(__GLIBC__)
  if (ownLocalePath) {
    unsetenv("LOCPATH");
  }
#endif
  EXPECT_EQ(formatted, "0.750000") << chosen;
  EXPECT_EQ(parsed, 0.75f) << chosen;
  // In a comma locale strtod would read this as 0.75. The parser must stop at the comma in every
  // locale and return the 0 ahead of it.
  EXPECT_EQ(commaParsed, 0.0f) << chosen;
}

// ---- clamping -----------------------------------------------------------------------------------

TEST(ClampSettings, SevenStepsInOrder) {
  struct Case {
    const char *what;
    Settings in;
    Settings out;
  };
  const float inf = kFloatInfinity;
  const float nan = kFloatNaN;
  // The braces list Inverted, Enhance, ColouredHighs, MinHue, MaxHue, Brightness and Saturation.
  // MinHue is held to 0..6, MaxHue only to at most 6, Brightness and Saturation to 0..1, and
  // MinHue comes down to MaxHue last. MaxHue has no lower limit, so MinHue -5 with MaxHue -1 is
  // first raised to 0 and then pulled to -1, below its own lower bound.
  const Case cases[] = {
      {"defaults stay", {1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}, {1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"bounds themselves stay",
       {1, 0, 0, 0.0f, 6.0f, 1.0f, 0.0f},
       {1, 0, 0, 0.0f, 6.0f, 1.0f, 0.0f}},
      {"negative zero is not below 0",
       {1, 0, 0, -0.0f, 5.0f, -0.0f, -0.0f},
       {1, 0, 0, -0.0f, 5.0f, -0.0f, -0.0f}},
      {"MinHue 7, MaxHue 9",
       {1, 0, 0, 7.0f, 9.0f, 0.75f, 1.0f},
       {1, 0, 0, 6.0f, 6.0f, 0.75f, 1.0f}},
      {"MinHue 4, MaxHue 2",
       {1, 0, 0, 4.0f, 2.0f, 0.75f, 1.0f},
       {1, 0, 0, 2.0f, 2.0f, 0.75f, 1.0f}},
      {"Brightness -0.5, Saturation 2",
       {1, 0, 0, 0.0f, 5.0f, -0.5f, 2.0f},
       {1, 0, 0, 0.0f, 5.0f, 0.0f, 1.0f}},
      {"Brightness 2, Saturation -0.5",
       {1, 0, 0, 0.0f, 5.0f, 2.0f, -0.5f},
       {1, 0, 0, 0.0f, 5.0f, 1.0f, 0.0f}},
      {"MaxHue -1 pulls MinHue 3",
       {1, 0, 0, 3.0f, -1.0f, 0.75f, 1.0f},
       {1, 0, 0, -1.0f, -1.0f, 0.75f, 1.0f}},
      {"MaxHue -1 pulls MinHue -5 (raised to 0 first)",
       {1, 0, 0, -5.0f, -1.0f, 0.75f, 1.0f},
       {1, 0, 0, -1.0f, -1.0f, 0.75f, 1.0f}},
      {"MaxHue -1 with MinHue -0.5",
       {1, 0, 0, -0.5f, -1.0f, 0.75f, 1.0f},
       {1, 0, 0, -1.0f, -1.0f, 0.75f, 1.0f}},
      {"+inf", {1, 0, 0, inf, inf, inf, inf}, {1, 0, 0, 6.0f, 6.0f, 1.0f, 1.0f}},
      {"-inf", {1, 0, 0, -inf, 5.0f, -inf, -inf}, {1, 0, 0, 0.0f, 5.0f, 0.0f, 0.0f}},
      {"-inf MaxHue stays and pulls MinHue",
       {1, 0, 0, 3.0f, -inf, 0.75f, 1.0f},
       {1, 0, 0, -inf, -inf, 0.75f, 1.0f}},
      {"+inf MinHue follows MaxHue",
       {1, 0, 0, inf, 5.0f, 0.75f, 1.0f},
       {1, 0, 0, 5.0f, 5.0f, 0.75f, 1.0f}},
      {"NaN becomes 0 where a lower bound exists",
       {1, 0, 0, nan, 5.0f, nan, nan},
       {1, 0, 0, 0.0f, 5.0f, 0.0f, 0.0f}},
      {"NaN MaxHue passes every step",
       {1, 0, 0, 3.0f, nan, 0.75f, 1.0f},
       {1, 0, 0, 3.0f, nan, 0.75f, 1.0f}},
      {"integers are never clamped",
       {-7, 1234, INT32_MIN, 1.0f, 2.0f, 0.5f, 0.5f},
       {-7, 1234, INT32_MIN, 1.0f, 2.0f, 0.5f, 0.5f}},
  };
  for (const Case &c : cases) {
    // clampSettings changes its argument in place, so it works on a copy and the case stays as
    // written.
    Settings s = c.in;
    vq::clampSettings(s);
    EXPECT_TRUE(sameSettings(s, c.out)) << c.what << ": " << describe(s);
  }
}

// ---- the INI store: look-up ---------------------------------------------------------------------

TEST(IniLookUp, Rules) {
  struct Case {
    const char *what;
    // Texts with a NUL inside carry the s suffix, since a std::string made from a plain literal
    // would end at the first NUL. Some are split before a digit, because "\0" followed by "34"
    // would be read as one octal escape.
    std::string text;
    std::string_view section;
    std::string_view key;
    // No value and an empty value are different results. "k=" must give an empty text, which
    // reading then uses, while a missing key, or a line "k" without '=', gives nothing and leads
    // to the default.
    std::optional<std::string_view> expected;
  };
  const std::nullopt_t missing = std::nullopt;
  // The cases fix an order for values: trim blanks, cut at the first NUL, then take off one pair
  // of quotes. So "k= 1 \0 x" gives "1 " with its blank, and a value whose NUL comes before the
  // closing quote keeps the opening one. Up to the last LF only LF ends a line; a CR alone ends
  // lines only after it.
  const Case cases[] = {
      {"plain", "[S]\nk=v\n", "S", "k", "v"},
      {"section ignores ASCII case", "[velQUOrandine]\nInverted=0\n", "Velquorandine", "Inverted",
       "0"},
      {"key ignores ASCII case", "[S]\nINVERTED=0\n", "S", "inverted", "0"},
      {"only ASCII folds", "[S]\n\xC4k=1\n", "S", "\xE4k", missing},
      {"blanks around names and values", " \t[ S ]\t \n  k \t= \t v w \t\n", "S", "k", "v w"},
      {"blanks around the names asked for", "[S]\nk=v\n", " S\t", " k ", "v"},
      {"double quotes", "[S]\nk=\" a ; b \"\n", "S", "k", " a ; b "},
      {"single quotes", "[S]\nk='x'\n", "S", "k", "x"},
      {"quotes inside blanks", "[S]\nk=  'x'  \n", "S", "k", "x"},
      {"mismatched quotes stay", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
      {"one pair only", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
      {"a lone quote stays", "[S]\nk=\"\n", "S", "k", "\""},
      {"empty quotes", "[S]\nk=''\n", "S", "k", ""},
      {"quotes not around the whole value", "[S]\nk=a\"b\"\n", "S", "k", "a\"b\""},
      {"no inline comments", "[S]\nk=1 ; note\n", "S", "k", "1 ; note"},
      {"';' lines are entries of their own name", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
      {"a ';' entry found by its name", "[S]\n;k=1\nk=2\n", "S", ";k", "1"},
      {"';' after blanks", "[S]\n  ; k=1\n", "S", "k", missing},
      {"first of duplicate keys", "[S]\nk=1\nK=2\n", "S", "k", "1"},
      {"only the first of duplicate sections", "[S]\na=1\n[T]\n[s]\nk=2\n", "S", "k", missing},
      {"first section wins", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
      {"byte-order mark skipped", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
      {"byte-order mark only at the start", "[S]\n\xEF\xBB\xBFk=1\n", "S", "k", missing},
      {"NUL ends a value",
       "[S]\nk=12\0"
       "34\n"s,
       "S", "k", "12"},
      {"NUL after the trim: blanks before it stay", "[S]\nk= 1 \0 x\n"s, "S", "k", "1 "},
      {"NUL inside quotes", "[S]\nk=\"1\0\"\n"s, "S", "k", "\"1"},
      {"NUL ends a key name", "[S]\nk\0x=1\n"s, "S", "k", "1"},
      {"NUL ends a section name", "[S\0x]\nk=1\n"s, "S", "k", "1"},
      {"NUL ends a name after the trim: blanks before it stay", "[S]\nk \0=1\n"s, "S", "k",
       missing},
      {"NUL ends a key without '='", "[S]\nk\0=\nk=2\n"s, "S", "k", ""},
      {"empty value", "[S]\nk=\nj=2\n", "S", "k", ""},
      {"blank value", "[S]\nk=  \t \n", "S", "k", ""},
      {"missing key", "[S]\nj=2\n", "S", "k", missing},
      {"missing section", "[T]\nk=2\n", "S", "k", missing},
      {"key before any section", "k=1\n[S]\n", "S", "k", missing},
      {"the section without a name", "k=1\n[S]\nj=2\n", "", "k", "1"},
      {"the section without a name ends at the first section", "k=1\n[S]\nj=2\n", "", "j", missing},
      {"key in a later section", "[T]\nk=1\n[S]\nk=2\n", "S", "k", "2"},
      {"CR LF lines", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"CR lines where no LF follows", "[S]\rk=v\rj=w", "S", "j", "w"},
      {"a CR before a later LF ends no line", "[S]\rk=v\nj=w\n", "S", "k", missing},
      {"no final line ending", "[S]\nk=v", "S", "k", "v"},
      {"an entry without '=' has no value", "[S]\nk\n", "S", "k", missing},
      {"and it is the first of its name", "[S]\nk\nk=2\n", "S", "k", missing},
      {"'=' inside the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
      {"text after the closing bracket", "[S] junk\nk=1\n", "S", "k", "1"},
      {"'[' without ']' starts no section", "[S\nk=1\n", "S", "k", missing},
      {"its lines stay in the section above", "[S\nk=1\n", "", "k", "1"},
      {"'[' without ']' is an entry", "[S=1\n", "", "[S", "1"},
      {"the name runs to the last ']'", "[a]b] c\nk=1\n", "a]b", "k", "1"},
      {"empty section name", "[]\nk=1\n", "S", "k", missing},
      {"\"\" is the section before the first, not \"[]\"", "[]\nk=1\n", "", "k", missing},
      {"the end-of-file character is a blank",
       "\x1A[S]\nk\x1A=\x1A"
       "1\x1A\n",
       "S", "k", "1"},
      {"a prefix of the key is not the key", "[S]\nkey=1\n", "S", "k", missing},
      {"the key is not a prefix", "[S]\nk=1\n", "S", "key", missing},
      {"lone CR inside a value", "[S]\nk=a\rb\n", "S", "k", "a\rb"},
      {"empty text", "", "S", "k", missing},
  };
  for (const Case &c : cases) {
    const std::optional<std::string_view> found = vq::ini::findValue(c.text, c.section, c.key);
    // Presence is compared first and the texts only when both exist, so an unexpected hit or miss
    // is reported without reading an empty optional.
    EXPECT_EQ(found.has_value(), c.expected.has_value()) << c.what;
    if (found && c.expected) {
      EXPECT_EQ(*found, *c.expected) << c.what << ": \"" << visible(*found) << '"';
    }
  }
}

// UTF-16 files read as UTF-8 text after a UTF-8 mark, and go back to the same bytes.
TEST(TextEncoding, Utf16AsUtf8AndBack) {
  struct Case {
    const char *what;
    std::string bytes;
    vq::ini::Encoding encoding;
    std::string text;  // after the UTF-8 mark, for UTF-16
    // Stays empty where encoding gives back the original bytes. It is filled only for texts with
    // an odd number of bytes, where the last single byte comes back as a full code unit.
    std::string again; // encodedText(text), when not the bytes themselves
  };
  using vq::ini::Encoding;
  // In the pair case the units D83D and DE00 become one character of four bytes. A surrogate alone
  // becomes three bytes, ED A0 BD for D83D, which strict UTF-8 forbids but which lets the same
  // unit be written back. An odd last byte 'x' reads as the unit 0078 and returns as two bytes in
  // the file's byte order.
  const Case cases[] = {
      {"plain bytes", "[S]\nk=1\n", Encoding::Bytes, "[S]\nk=1\n", ""},
      {"a UTF-8 mark is left to the INI rules", "\xEF\xBB\xBFk=1", Encoding::Bytes,
       "\xEF\xBB\xBFk=1", ""},
      {"little-endian",
       "\xFF\xFEk\0=\0"
       "1\0"s,
       Encoding::Utf16Little, "k=1", ""},
      {"big-endian",
       "\xFE\xFF\0k\0=\0"
       "1"s,
       Encoding::Utf16Big, "k=1", ""},
      {"the mark alone", "\xFF\xFE", Encoding::Utf16Little, "", ""},
      {"two and three bytes", "\xFF\xFE\xE9\0\xAC\x20"s, Encoding::Utf16Little,
       "\xC3\xA9\xE2\x82\xAC", ""},
      {"a surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, Encoding::Utf16Little, "\xF0\x9F\x98\x80",
       ""},
      {"a high surrogate alone", "\xFF\xFE\x3D\xD8k\0"s, Encoding::Utf16Little, "\xED\xA0\xBDk",
       ""},
      {"a low surrogate alone", "\xFF\xFE\x00\xDEk\0"s, Encoding::Utf16Little, "\xED\xB8\x80k", ""},
      {"a high surrogate at the end", "\xFF\xFEk\0\x3D\xD8"s, Encoding::Utf16Little,
       "k\xED\xA0\xBD", ""},
      {"a NUL code unit",
       "\xFF\xFE"
       "1\0\0\0"
       "2\0"s,
       Encoding::Utf16Little,
       "1\0"
       "2"s,
       ""},
      {"a second mark is a character", "\xFF\xFE\xFF\xFEk\0"s, Encoding::Utf16Little,
       "\xEF\xBB\xBFk", ""},
      {"an odd byte at the end is a code unit", "\xFF\xFEk\0x"s, Encoding::Utf16Little, "kx",
       "\xFF\xFEk\0x\0"s},
      {"big-endian, odd byte", "\xFE\xFF\0kx"s, Encoding::Utf16Big, "kx", "\xFE\xFF\0k\0x"s},
  };
  for (const Case &c : cases) {
    // Stops at a wrong encoding, because the decoding and encoding below both take it as their
    // argument and could only add misleading failures.
    ASSERT_EQ(vq::ini::encodingOf(c.bytes), c.encoding) << c.what;
    const std::string text = vq::ini::decodedText(c.bytes, c.encoding);
    // Text that came from UTF-16 must start with a UTF-8 mark after decoding. Plain bytes come
    // through unchanged, and a mark they already have is not doubled.
    const std::string expected = c.encoding == Encoding::Bytes ? c.text : "\xEF\xBB\xBF" + c.text;
    EXPECT_EQ(visible(text), visible(expected)) << c.what;
    EXPECT_EQ(visible(vq::ini::encodedText(text, c.encoding)),
              visible(c.again.empty() ? c.bytes : c.again))
        << c.what;
  }
}

TEST(IniStoreRead, CutsAfterTrimmingAndFallsBackToTheDefault) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[S]\nk=  abcdef  \nq=\"abcdef\"\ne=\n");
  struct Case {
    const char *what;
    const char *key;
    const char *defaultText;
    uint32_t bufferSize;
    std::string_view expected;
  };
  // The size counts the terminator, so size 4 leaves room for three characters and size 7 just
  // fits "abcdef". The default is treated differently from a file's value: only spaces go from its
  // end, not tabs, its first character stays even when it is a space, and a pair of quotes goes
  // once the spaces are off.
  const Case cases[] = {
      {"whole value", "k", "x", 32, "abcdef"},
      {"cut to size - 1", "k", "x", 4, "abc"},
      {"exactly fits", "k", "x", 7, "abcdef"},
      {"one short", "k", "x", 6, "abcde"},
      {"size 1 gives the empty text", "k", "x", 1, ""},
      {"quotes go before the cut", "q", "x", 4, "abc"},
      {"empty value, not the default", "e", "x", 32, ""},
      {"missing key gives the default", "m", "dflt", 32, "dflt"},
      {"the default is cut too", "m", "dflt", 3, "df"},
      {"trailing spaces of the default go", "m", "ab  ", 32, "ab"},
      {"only spaces", "m", "ab\t ", 32, "ab\t"},
      {"but never its first character", "m", "  ", 32, " "},
      {"quotes around the default go", "m", "'ab' ", 32, "ab"},
      {"a null default is empty", "m", nullptr, 32, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(iniRead(file, "S", c.key, c.defaultText, c.bufferSize), c.expected) << c.what;
  }

  // Size 0 writes nothing at all; null arguments give the default.
  char untouched[4] = {'#', '#', '#', '\0'};
  EXPECT_EQ(vq::readIniValue("S", "k", "x", untouched, 0, file.string().c_str()), 0u);
  EXPECT_STREQ(untouched, "###");
  EXPECT_EQ(vq::readIniValue("S", "k", "x", nullptr, 8, file.string().c_str()), 0u);
  char buffer[8];
  // A null section, key or path is answered like a missing key: the default is copied and its
  // length, 4 for "dflt", returned. The buffer is not cleared in between, so the returned length
  // carries part of the proof for the later two calls.
  EXPECT_EQ(vq::readIniValue(nullptr, "k", "dflt", buffer, 8, file.string().c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(vq::readIniValue("S", nullptr, "dflt", buffer, 8, file.string().c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(vq::readIniValue("S", "k", "dflt", buffer, 8, nullptr), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

// Whatever the bytes, reading finds what is there or falls back to the default, and never
// crashes or reads out of bounds (the sanitizer build checks the latter).
TEST(IniStoreRead, CopesWithAnyBytes) {
  TempFolder folder;
  std::mt19937 random(99);
  std::string junk(1 << 16, '\0');
  // The bytes come straight from the engine, whose numbers the standard defines, with no
  // distribution in between. The junk is thus the same on every platform, and so is the answer
  // that it holds no section S with a key k.
  for (char &c : junk) {
    c = static_cast<char>(random());
  }
  const std::string longLine(10 * 1024 * 1024, 'x');
  struct Case {
    const char *what;
    std::string bytes;
    std::string_view expected; // for section S, key k, default "<default>"
  };
  // iniRead passes a size of 256, so of the value of 10 MB only the first 255 characters are
  // expected. That view points into longLine, which therefore has to outlive the table.
  const Case cases[] = {
      {"binary junk", junk, "<default>"},
      {"junk, then the key", junk + "\n[S]\nk=7\n", "7"},
      {"only NUL bytes", std::string(4096, '\0'), "<default>"},
      {"a 10 MB line before the key", "[S]\n" + longLine + "\nk=5\n", "5"},
      {"a 10 MB value", "[S]\nk=" + longLine + "\n", std::string_view(longLine).substr(0, 255)},
      {"a 10 MB line without a line ending", "[S]\nk=1\n" + longLine, "1"},
      {"a 10 MB section name", "[" + longLine + "]\nk=1\n", "<default>"},
      {"no final line ending", "[S]\nk=9", "9"},
      {"empty file", "", "<default>"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "<default>"},
      {"only '['", "[", "<default>"},
      {"only '='", "=", "<default>"},
      {"only line endings", "\r\r\n\n\r", "<default>"},
  };
  for (const Case &c : cases) {
    const fs::path file = folder / "profile.ini";
    writeFile(file, c.bytes);
    EXPECT_EQ(iniRead(file, "S", "k"), c.expected) << c.what;
  }
}

// A long profile of CR line endings alone, and one where such lines follow the last LF: every
// line is found, the last as well as the first.
TEST(IniStoreRead, LongFilesOfCrLines) {
  // With so many lines, a reader that searched the rest of the text for an LF at each CR would
  // need time that grows with the square of the length.
  constexpr int kLines = 200000;
  std::string crLines = "[S]\r";
  for (int i = 0; i < kLines; ++i) {
    crLines += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r";
  }
  struct Case {
    const char *what;
    std::string text;
  };
  const Case cases[] = {
      {"CR lines alone", crLines},
      {"CR lines after the last LF", "[T]\r\nx=1\r\n" + crLines},
  };
  struct Look {
    const char *key;
    std::optional<std::string_view> expected;
  };
  // Covers the first line, the last one and one number past the end. "k1" also checks whole names,
  // as thousands of other keys begin with the same two characters.
  const Look looks[] = {
      {"k0", "0"}, {"k1", "1"}, {"k123456", "123456"}, {"k199999", "199999"}, {"k200000", {}},
  };
  TempFolder folder;
  for (const Case &c : cases) {
    for (const Look &look : looks) {
      const std::optional<std::string_view> found = vq::ini::findValue(c.text, "S", look.key);
      EXPECT_EQ(found, look.expected) << c.what << ", " << look.key;
    }
    // through a file, and with a key added below the last line
    const fs::path file = folder / "long.ini";
    writeFile(file, c.text);
    EXPECT_EQ(iniRead(file, "S", "k199999"), "199999") << c.what;
    // The new key goes through the file and must end with CR, not with CR LF. An LF at the very
    // end would make it the last LF of the text, and the 200000 lines ahead of it, which end with
    // CR alone, would no longer be separate lines.
    ASSERT_TRUE(vq::writeIniValue("S", "new", "7", file.string().c_str())) << c.what;
    const std::string after = readFile(file);
    EXPECT_EQ(after, c.text + "new=7\r") << c.what;
    EXPECT_EQ(vq::ini::findValue(after, "S", "new"), "7") << c.what;
    EXPECT_EQ(vq::ini::findValue(after, "S", "k0"), "0") << c.what;
    EXPECT_EQ(vq::ini::findValue(after, "S", "k199999"), "199999") << c.what;
  }
}

TEST(IniStoreRead, UnreadablePathsGiveTheDefault) {
  TempFolder folder;
  writeFile(folder / "file", "[S]\nk=1\n");
  fs::create_directory(folder / "sub");
  // Several ways to fail at opening: no such file, a folder in its place, a file used as a folder,
  // a missing parent folder and an empty path. Each must lead to the default, like a missing key.
  std::vector<fs::path> paths = {folder / "missing.ini", folder / "sub", folder / "file" / "x",
                                 folder / "missing" / "x.ini", ""};
#if !defined(_WIN32)
  // A FIFO would block an ordinary open until a writer comes; a device never ends.
  ASSERT_EQ(mkfifo((folder / "fifo").string().c_str(), 0600), 0);
  paths.push_back(folder / "fifo");
  paths.push_back("/dev/zero");
  if (geteuid() != 0) { // the super-user reads anything
    writeFile(folder / "locked", "[S]\nk=1\n");
    fs::permissions(folder / "locked", fs::perms::none);
    paths.push_back(folder / "locked");
  }
#endif
  for (const fs::path &path : paths) {
    EXPECT_EQ(iniRead(path, "S", "k"), "<default>") << path;
  }
}

// ---- the INI store: writing ---------------------------------------------------------------------

TEST(IniStoreWrite, Rules) {
  struct Case {
    const char *what;
    std::string before;
    std::string_view section;
    std::string_view key;
    std::string_view value;
    std::string after;
  };
  // Replacing touches only the trimmed value, so "  K \t= \t old value \t" keeps its blanks and
  // its spelling. A new key goes below the section's last line that is not blank, where a ';' line
  // counts as a line. New lines copy the first line ending in the file, or use CR LF when there is
  // none to copy.
  const Case cases[] = {
      {"new file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"value replaced in place, spacing kept", "[S]\r\n  K \t= \t old value \t\r\n", "S", "k", "v",
       "[S]\r\n  K \t= \t v \t\r\n"},
      {"empty value", "[S]\nk=\nx=1\n", "S", "k", "v", "[S]\nk=v\nx=1\n"},
      {"blank value", "[S]\nk=   \n", "S", "k", "v", "[S]\nk=v   \n"},
      {"the whole value goes, NUL and all", "[S]\nk=1\0junk\n"s, "S", "k", "v", "[S]\nk=v\n"},
      {"new key after the section's last line that is not blank", "[S]\na=1\n\n; c\n\n[T]\nb=2\n",
       "S", "k", "v", "[S]\na=1\n\n; c\nk=v\n\n[T]\nb=2\n"},
      {"new key after lines without '='", "[S]\na=1\nstray\n", "S", "k", "v",
       "[S]\na=1\nstray\nk=v\n"},
      {"new key in a section without lines", "[S]\n\n[T]\n", "S", "k", "v", "[S]\nk=v\n\n[T]\n"},
      {"an entry without '=' gets one", "[S]\n k \n", "S", "k", "v", "[S]\n k=v \n"},
      {"the section without a name", "; top\n\n[S]\n", "", "k", "v", "; top\nk=v\n\n[S]\n"},
      {"the section without a name, no lines yet", "\xEF\xBB\xBF[S]\n", " ", "k", "v",
       "\xEF\xBB\xBFk=v\n[S]\n"},
      {"new section at the end", "[T]\nb=2\n", "S", "k", "v", "[T]\nb=2\n[S]\nk=v\n"},
      {"keys before any section stay", "k=1\n[S]\n", "S", "k", "v", "k=1\n[S]\nk=v\n"},
      {"last line without a line ending, new key", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
      {"section line without a line ending", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"last line without a line ending, new section", "[T]\nb=2", "S", "k", "v",
       "[T]\nb=2\n[S]\nk=v\n"},
      {"last line without a line ending, replaced", "[S]\nk=1", "S", "k", "v", "[S]\nk=v"},
      {"CR LF file, new section", "[T]\r\nb=2\r\n", "S", "k", "v", "[T]\r\nb=2\r\n[S]\r\nk=v\r\n"},
      {"CR LF file, new key", "[S]\r\na=1\r\n[T]\r\n", "S", "k", "v",
       "[S]\r\na=1\r\nk=v\r\n[T]\r\n"},
      {"CR LF file without a final ending", "[S]\r\na=1", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
      {"the first line ending decides", "[S]\na=1\r\n", "S", "k", "v", "[S]\na=1\r\nk=v\n"},
      {"CR line endings", "[S]\ra=1", "S", "k", "v", "[S]\ra=1\rk=v\r"},
      {"byte-order mark kept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "v", "\xEF\xBB\xBF[S]\nk=v\n"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
      {"spelling of the file kept", "[s]\nK=1\n", "S", "k", "v", "[s]\nK=v\n"},
      {"first of duplicate sections", "[S]\na=1\n[S]\nk=2\n", "S", "k", "v",
       "[S]\na=1\nk=v\n[S]\nk=2\n"},
      {"first of duplicate keys", "[S]\nk=1\nk=2\n", "S", "k", "v", "[S]\nk=v\nk=2\n"},
      {"names written without their leading blanks", "", " S ", "\tk ", "v", "[S ]\r\nk =v\r\n"},
      {"the value too", "[S]\nk=1\n", "S", "k", " a;b ", "[S]\nk=a;b \n"},
      {"empty value written", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
      // Lines that end with a CR alone after the last LF: new lines there end with CR too, since
      // an LF after them would join them into one line (and the key written would not read back).
      {"a final lone CR, new section", "[Other]\r\nx=1\r", "Velquorandine", "Inverted", "1",
       "[Other]\r\nx=1\r[Velquorandine]\rInverted=1\r"},
      {"a section of CR lines after CR LF lines, new key",
       "[Other]\r\nx=1\r\n[Velquorandine]\rMinHue=2\rMaxHue=3\r", "Velquorandine", "Enhance", "1",
       "[Other]\r\nx=1\r\n[Velquorandine]\rMinHue=2\rMaxHue=3\rEnhance=1\r"},
      {"CR lines after LF lines, new key", "[S]\na=1\r", "S", "k", "v", "[S]\na=1\rk=v\r"},
      {"CR lines after LF lines, new key in the middle", "[S]\na=1\rb=2\r[T]\rc=3\r", "S", "k", "v",
       "[S]\na=1\rb=2\rk=v\r[T]\rc=3\r"},
      {"CR lines, the last without a line ending", "[S]\na\rb=1", "S", "k", "v",
       "[S]\na\rb=1\rk=v\r"},
      {"a lone CR blank line at the end, new section", "[S]\r\nx=1\r\n\r", "T", "k", "v",
       "[S]\r\nx=1\r\n\r[T]\rk=v\r"},
      {"right after the last LF the file's own ending", "[S]\n[T]\rx=1\r", "S", "k", "v",
       "[S]\nk=v\n[T]\rx=1\r"},
      {"no CR after the last LF: the file's own ending", "[S]\r\na=1", "S", "k", "v",
       "[S]\r\na=1\r\nk=v\r\n"},
      {"a CR before a later LF ends no line", "[S]\rk=1\nj=2\n", "S", "k", "v",
       "[S]\rk=1\nj=2\nk=v\n"},
      {"replaced in place after the last LF", "[S]\r\nk=1\r", "S", "k", "v", "[S]\r\nk=v\r"},
      {"only CRs", "\r\r", "S", "k", "v", "\r\r[S]\rk=v\r"},
  };
  for (const Case &c : cases) {
    // storeValue is called only for what canStore accepts. The check comes first, so a case that
    // breaks this condition stops here and not in a confusing comparison.
    ASSERT_TRUE(vq::ini::canStore(c.section, c.key, c.value)) << c.what;
    const std::string after = vq::ini::storeValue(c.before, c.section, c.key, c.value);
    EXPECT_EQ(visible(after), visible(c.after)) << c.what;
    // what was written reads back (trimmed, as every value reads)
    const std::optional<std::string_view> back = vq::ini::findValue(after, c.section, c.key);
    ASSERT_TRUE(back.has_value()) << c.what;
    // " a;b " is the one value in the table with blanks around it, and reading trims them, so it
    // cannot come back as it was given.
    EXPECT_EQ(*back, c.value == " a;b " ? "a;b" : c.value) << c.what;
  }
}

TEST(IniStoreWrite, RefusesWhatWouldNotReadBack) {
  struct Case {
    std::string_view section;
    std::string_view key;
    std::string_view value;
    bool storable;
  };
  // What counts is how the finished line would read. " [k" with the value "v]" makes "[k=v]", a
  // section line, so it is refused although "[k" alone is fine. A key with '=' would be split too
  // early and a line break would make two lines. "S]" passes because a section name runs to the
  // last ']', and a NUL is refused in names but allowed in values.
  const Case cases[] = {
      {"S", "k", "v", true},
      {"S", "k", "", true},
      {"S", "k", "a=b;c[d]", true},
      {"", "k", "v", true},
      {"  ", "k", "v", true},
      {"S]", "k", "v", true},
      {"S", "", "v", true},
      {"S", " \t", "v", true},
      {"S", ";k", "v", true},
      {"S", "[k", "v", true},
      {"S", "k]", "v", true},
      {"S\n", "k", "v", false},
      {"S", "k=", "v", false},
      {"S", "[k]", "v", false},
      {"S", " [k", "v]", false},
      {"S", "k\rx", "v", false},
      {"S", "k", "a\nb", false},
      {"S", "k", "a\rb", false},
      {"S", "k\0x"sv, "v", false},
      {"S\0x"sv, "k", "v", false},
      {"S", "k", "1\0x"sv, true},
      // a key led by a byte-order mark, which reading skips on the first line (found by fuzzing)
      {"", "\xEF\xBB\xBFk", "v", false},
      {"S", " \xEF\xBB\xBF", "v", false},
      {"S", "k\xEF\xBB\xBF", "v", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vq::ini::canStore(c.section, c.key, c.value), c.storable)
        << '[' << visible(c.section) << "] " << visible(c.key) << '=' << visible(c.value);
  }
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[S]\nk=1\n");
  // The refusals must come before anything is written: the old file keeps its text, and the last
  // call, which names a file that does not exist yet, must not create it.
  EXPECT_FALSE(vq::writeIniValue("S", "k", "a\nb", file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue(nullptr, "k", "v", file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue("S", nullptr, "v", file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue("S", "k", nullptr, file.string().c_str()));
  EXPECT_FALSE(vq::writeIniValue("S", "k", "v", nullptr));
  EXPECT_FALSE(vq::writeIniValue("", "\xEF\xBB\xBFk", "v", (folder / "new.ini").string().c_str()));
  EXPECT_EQ(readFile(file), "[S]\nk=1\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"}));
}

TEST(IniStoreWrite, KeepsEveryOtherByte) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  std::mt19937 random(5);
  std::string junk;
  for (int i = 0; i < 3000; ++i) {
    const auto c = static_cast<char>(random());
    // Line breaks are replaced, so the junk stays a single line behind "Blob=". Otherwise a random
    // "[...]" at the start of a line could open a section and change what the test is about.
    junk += c == '\n' || c == '\r' ? 'x' : c; // one long line of arbitrary bytes
  }
  const std::string before =
      "\xEF\xBB\xBF; the host's profile\r\n"
      "[Host]\r\nName = Player ; not a comment\r\nBlob=" +
      junk +
      "\r\n\r\n"
      "[Velquorandine]\r\n  MinHue = 1.5   \r\nMaxHue=4\r\n; tuned by hand\r\n"
      "\r\n[Other]\r\nMinHue=9\r\n\r\n";
  writeFile(file, before);

  // replacing one value changes exactly the bytes of that value
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "MinHue", "2.000000", file.string().c_str()));
  // The search text includes the three blanks after the value, but only the three characters "1.5"
  // are replaced. The blanks have to stay in the file behind the new, longer value.
  const size_t valueAt = before.find("1.5   ");
  std::string expected = before;
  expected.replace(valueAt, 3, "2.000000");
  EXPECT_EQ(readFile(file), expected);

  // a new key lands after the section's last line, the ';' line, before the blank line, with
  // CR LF
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Brightness", "0.5", file.string().c_str()));
  // Finds the end of the ';' line, which is the last line of the section before its blank line.
  // The text inserted there ends with CR LF because the file's first line does.
  const size_t afterLastLine =
      expected.find("; tuned by hand\r\n") + std::strlen("; tuned by hand\r\n");
  expected.insert(afterLastLine, "Brightness=0.5\r\n");
  EXPECT_EQ(readFile(file), expected);

  // the same value again rewrites nothing
#if !defined(_WIN32)
  struct stat first {};
  // The inode number identifies the file itself. Replacing a file by a new one gives the path
  // another inode, so equal numbers before and after show that the second, identical write left
  // the file alone.
  ASSERT_EQ(stat(file.string().c_str(), &first), 0);
#endif
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Brightness", "0.5", file.string().c_str()));
  EXPECT_EQ(readFile(file), expected);
#if !defined(_WIN32)
  struct stat second {};
  ASSERT_EQ(stat(file.string().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "an unchanged file is not replaced";
#endif
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"}));
}

// A file whose last line ends with a CR alone: saving twice through the file, the key reads back,
// the other section keeps its value, and the second save changes the value in place rather than
// adding the section again.
TEST(IniStoreWrite, CrLinesSavedTwiceThroughTheFile) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[Other]\r\nx=1\r");
  const std::string path = file.string();
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Inverted", "1", path.c_str()));
  EXPECT_EQ(iniRead(file, "Velquorandine", "Inverted"), "1");
  EXPECT_EQ(iniRead(file, "Other", "x"), "1");
  ASSERT_TRUE(vq::writeIniValue("Velquorandine", "Inverted", "0", path.c_str()));
  // One section with the new value shows that the second save found the key written by the first.
  // The CR after "x=1" is still there as well, so that line has not merged with the header below
  // it.
  EXPECT_EQ(visible(readFile(file)), visible("[Other]\r\nx=1\r[Velquorandine]\rInverted=0\r"));
}

// A name as reading sees it: without the blanks around it.
std::string trimmedName(std::string_view name) {
  // Has to match the blanks that look-up trims, including the end-of-file character 0x1A. If the
  // two sets differed, the random test would ask for names that the store does not see.
  constexpr std::string_view kBlanks = " \t\n\v\f\r\x1A";
  const size_t first = name.find_first_not_of(kBlanks);
  // The test for an all-blank name is needed because substr with a start of npos throws.
  return first == std::string_view::npos
             ? std::string()
             : std::string(name.substr(first, name.find_last_not_of(kBlanks) + 1 - first));
}

// The names a text could be asked for: those of its lines as read at LF and as read at CR or LF,
// whichever way each part of the text is read.
void addNames(std::string_view text, std::set<std::string> &sections, std::set<std::string> &keys) {
  for (const std::string_view breaks : {std::string_view("\n"), std::string_view("\r\n")}) {
    // The bound is <= so that the piece after the last break is visited too, even if it is empty.
    // It adds the empty name to the keys, which is a name the store can be asked for. A break that
    // is not found becomes the text's size, and the next start then ends the loop.
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find_first_of(breaks, at), text.size());
      const std::string body = trimmedName(text.substr(at, end - at));
      const size_t close = body.rfind(']');
      // The same rule as in reading: '[' comes first and the name runs to the last ']', so "[a]b]"
      // names the section "a]b".
      if (body.starts_with('[') && close != std::string::npos) {
        sections.insert(trimmedName(std::string_view(body).substr(1, close - 1)));
      }
      // Section lines are added as keys as well, because a '[' line can turn into an entry when
      // its ']' ends up on another line. Without '=' the whole line is the name.
      keys.insert(trimmedName(std::string_view(body).substr(0, body.find('='))));
      at = end + 1;
    }
  }
}

// Small random texts of the characters that matter to lines, sections and entries: storing a
// value makes it read back, and every other entry reads as before (a value or none), whatever the
// text's line endings.
TEST(IniStoreWrite, NoWriteChangesHowOtherEntriesRead) {
  // Only characters that can change how a line is understood, and two letters for names. Short
  // texts made from so few characters often hit duplicates, half-open brackets and mixed line
  // endings.
  constexpr std::string_view kAlphabet = "[]=ab;\r\n \"";
  struct Store {
    std::string_view section;
    std::string_view key;
    std::string_view value;
    // What look-up must return for the stored value, that is, without blanks around it: " 3" is
    // written and "3" comes back.
    std::string_view readsBack;
  };
  // all in lower case, so that names that are the same compare equal as they stand
  const Store stores[] = {
      {"a", "a", "1", "1"},   {"b", "b", "v w", "v w"},  {"", "a", "2", "2"},
      {"ab", "k", "", ""},    {" a ", " b ", " 3", "3"}, {"a]", ";a", "x;y", "x;y"},
      {"[a", "[a", "4", "4"}, {"a", "b", "]", "]"},      {"", "", "5", "5"},
  };
  std::mt19937 random(20240611);
  for (int round = 0; round < 4000; ++round) {
    // Makes 0 to 24 blanks as a start, each of which the loop below replaces with a character from
    // the alphabet. The empty text is among the cases.
    std::string before(random() % 25, ' ');
    for (char &c : before) {
      c = kAlphabet[random() % kAlphabet.size()];
    }
    const Store &store = stores[random() % std::size(stores)];
    ASSERT_TRUE(vq::ini::canStore(store.section, store.key, store.value));
    const std::string after = vq::ini::storeValue(before, store.section, store.key, store.value);
    const std::string where = "storing [" + visible(store.section) + "] " + visible(store.key) +
                              "=" + visible(store.value) + " in \"" + visible(before) +
                              "\", giving \"" + visible(after) + "\"";
    EXPECT_EQ(vq::ini::findValue(after, store.section, store.key), store.readsBack) << where;

    // Starts with the empty name, which stands for the lines ahead of the first section and has no
    // header that addNames could find.
    std::set<std::string> sections = {""};
    std::set<std::string> keys;
    addNames(before, sections, keys);
    // Names are gathered from both texts. Those from before show entries that were lost or
    // changed, those from after show entries that the write brought into being by accident.
    addNames(after, sections, keys);
    const std::string storedSection = trimmedName(store.section);
    const std::string storedKey = trimmedName(store.key);
    for (const std::string &section : sections) {
      for (const std::string &key : keys) {
        // Skips the one entry that was meant to change. The comparison is exact while the store
        // ignores case, which is why the stored names and the alphabet keep to lower case.
        if (section == storedSection && key == storedKey) {
          continue;
        }
        // Compares optionals, so an entry that had no value must still have none. An empty value
        // in its place would count as a change.
        ASSERT_EQ(vq::ini::findValue(after, section, key), vq::ini::findValue(before, section, key))
            << "[" << visible(section) << "] " << visible(key) << " after " << where;
      }
    }
  }
}

TEST(IniStoreWrite, UnwritableTargetsChangeNothing) {
  TempFolder folder;
  const std::string original = "[S]\nk=1\n";
  writeFile(folder / "file", original);
  fs::create_directory(folder / "sub");
  std::vector<fs::path> targets = {folder / "missing" / "profile.ini", folder / "sub",
                                   folder / "file" / "profile.ini"};
#if !defined(_WIN32)
  targets.push_back("/proc/vq-settings-test.ini"); // no new files there, even for the super-user
  if (geteuid() != 0) {
    writeFile(folder / "readonly", original);
    // Reading is allowed and writing is not, so the write cannot fail for want of the old text: it
    // has to respect the missing write permission. Replacing the file by a new one would only need
    // permission on the folder.
    fs::permissions(folder / "readonly", fs::perms::owner_read);
    targets.push_back(folder / "readonly");
    // a folder that lets us make no file: a new profile cannot be made there (an existing one
    // that we may write is rewritten in place, see ini_store_safety_test)
    fs::create_directory(folder / "closed");
    writeFile(folder / "closed" / "profile.ini", original);
    fs::permissions(folder / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    targets.push_back(folder / "closed" / "new.ini");
  }
#endif
  // Taken after the setup, so the list holds the files and folders made above. A temporary file
  // left by one of the failed writes would show as an extra name.
  const std::set<std::string> namesBefore = folder.names();
  for (const fs::path &target : targets) {
    EXPECT_FALSE(vq::writeIniValue("S", "k", "2", target.string().c_str())) << target;
  }
  EXPECT_FALSE(vq::writeIniValue("S", "k", "2", ""));
  EXPECT_EQ(folder.names(), namesBefore) << "no file made, no temporary file left";
  EXPECT_EQ(readFile(folder / "file"), original);
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
  EXPECT_TRUE(fs::is_empty(folder / "sub"));
#if !defined(_WIN32)
  if (geteuid() != 0) {
    EXPECT_EQ(readFile(folder / "readonly"), original);
    EXPECT_EQ(readFile(folder / "closed" / "profile.ini"), original);
    // Entries of a folder can be removed only with write permission on the folder, so it is given
    // back before the test ends.
    fs::permissions(folder / "closed", fs::perms::owner_all);
    EXPECT_EQ((std::set<std::string>{"profile.ini"}), [&] {
      std::set<std::string> names;
      for (const auto &entry : fs::directory_iterator(folder / "closed")) {
        names.insert(entry.path().filename().string());
      }
      return names;
    }());
  }
#endif
}

#if !defined(_WIN32)
TEST(IniStoreWrite, KeepsPermissionsAndFollowsLinks) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "[S]\nk=1\n");
  // 0640 is a mode that a new file would not get under the common umask 022. Finding it again
  // shows that the old file's mode was carried over.
  ASSERT_EQ(chmod(file.string().c_str(), 0640), 0);
  ASSERT_TRUE(vq::writeIniValue("S", "k", "2", file.string().c_str()));
  struct stat status {};
  ASSERT_EQ(stat(file.string().c_str(), &status), 0);
  // The mask 07777 drops the bits for the file's type and keeps the permissions, including
  // set-user-id, set-group-id and sticky.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(file), "[S]\nk=2\n");

  // through a symbolic link: the link stays, its target gets the new text
  fs::create_symlink(file, folder / "link.ini");
  ASSERT_TRUE(vq::writeIniValue("S", "k", "3", (folder / "link.ini").string().c_str()));
  EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
  EXPECT_EQ(readFile(file), "[S]\nk=3\n");
  ASSERT_EQ(stat(file.string().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // a new file gets the usual 0666 less the umask
  const mode_t mask = umask(022);
  const fs::path fresh = folder / "new.ini";
  ASSERT_TRUE(vq::writeIniValue("S", "k", "1", fresh.string().c_str()));
  umask(mask);
  ASSERT_EQ(stat(fresh.string().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini", "link.ini", "new.ini"}));
}

// Links to a file that is missing: the write makes the file where the links lead, as opening the
// path would, and the links stay links.
TEST(IniStoreWrite, LinksToAMissingFileMakeIt) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links; // name in the folder, target
    std::string written;                                    // the first link
    // Path of the file that must come into being, relative to the test folder. Without a path,
    // writeIniValue must return false and leave the folder as it was.
    std::optional<std::string> made;                        // nothing: the write fails
  };
  TempFolder folder;
  const std::string root = folder.path().string() + "/";
  fs::create_directory(folder / "sub");
  // A relative target counts from the folder that holds the link: "../d-target.ini" in "sub/d.ini"
  // lands beside sub, not in the working directory. The chain needs this at each step, and the two
  // loops must end in failure and not run on.
  const Case cases[] = {
      {"absolute target", {{"a.ini", root + "a-target.ini"}}, "a.ini", "a-target.ini"},
      {"relative target", {{"b.ini", "b-target.ini"}}, "b.ini", "b-target.ini"},
      {"relative target in a folder", {{"c.ini", "sub/c-target.ini"}}, "c.ini", "sub/c-target.ini"},
      {"relative to the link's own folder",
       {{"sub/d.ini", "../d-target.ini"}},
       "sub/d.ini",
       "d-target.ini"},
      {"a chain of links",
       {{"e.ini", "e2.ini"}, {"e2.ini", "sub/e3.ini"}, {"sub/e3.ini", root + "e-target.ini"}},
       "e.ini",
       "e-target.ini"},
      {"a target in a missing folder", {{"f.ini", "missing/f-target.ini"}}, "f.ini", {}},
      {"a link to itself", {{"g.ini", "g.ini"}}, "g.ini", {}},
      {"two links to each other", {{"h.ini", "h2.ini"}, {"h2.ini", "h.ini"}}, "h.ini", {}},
  };
  for (const Case &c : cases) {
    for (const auto &[name, target] : c.links) {
      fs::create_symlink(target, folder / name);
    }
    // Taken once the case's links exist, so that in the failing cases any further name is
    // something the write left behind.
    const std::set<std::string> namesBefore = folder.names();
    const std::string path = (folder / c.written).string();
    EXPECT_EQ(vq::writeIniValue("S", "k", "1", path.c_str()), c.made.has_value()) << c.what;
    for (const auto &[name, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(folder / name)) << c.what << ": " << name;
      EXPECT_EQ(fs::read_symlink(folder / name).string(), target) << c.what << ": " << name;
    }
    if (c.made) {
      // symlink_status does not follow links, so this holds only if a real file was made at the
      // end of the chain, not another link.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / *c.made))) << c.what;
      EXPECT_EQ(readFile(folder / *c.made), "[S]\r\nk=1\r\n") << c.what;
      EXPECT_EQ(iniRead(folder / c.written, "S", "k"), "1") << c.what;
    } else {
      EXPECT_EQ(folder.names(), namesBefore) << c.what << ": nothing made, nothing left";
    }
  }
  std::set<std::string> inSub;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder / "sub")) {
    inSub.insert(entry.path().filename().string());
  }
  // The folder sub gets its own look, which shows that beside the target and the two links placed
  // there no temporary file remains.
  EXPECT_EQ(inSub, (std::set<std::string>{"c-target.ini", "d.ini", "e3.ini"}));
}

// A file of another user, shared through a group: rewritten by a member of that group, the file
// becomes the member's (only the privileged give files away) but keeps its group, so the others
// of the group still reach it. The writer runs in a child process under another user id, which
// takes the super-user to set up.
TEST(IniStoreWrite, AnotherUserKeepsTheGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "switching to other users takes the super-user";
  }
  constexpr uid_t kOwner = 61001;   // owns the file
  constexpr uid_t kWriter = 61002;  // rewrites it
  constexpr gid_t kShared = 61101;  // the file's group
  constexpr gid_t kWriters = 61102; // the writer's own group
  struct Case {
    const char *what;
    bool writerInGroup;
    mode_t mode;
    gid_t expectedGroup;
  };
  const Case cases[] = {
      {"a member of the file's group", true, 0660, kShared},
      {"not a member: the group cannot be kept", false, 0666, kWriters},
  };
  TempFolder folder;
  // Replacing a file means making a new one in its folder. The writer is neither the folder's
  // owner nor in its group, so the permission has to be open to others.
  ASSERT_EQ(chmod(folder.path().string().c_str(), 0777), 0); // the writer makes files here
  for (const Case &c : cases) {
    const fs::path file = folder / "shared.ini";
    writeFile(file, "[S]\nk=1\n");
    ASSERT_EQ(chown(file.string().c_str(), kOwner, kShared), 0);
    ASSERT_EQ(chmod(file.string().c_str(), c.mode), 0);
    const std::string path = file.string();
    // The change of user happens in a child, since a process that has given up the super-user's
    // rights cannot take them back, and the later tests run in this one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t groups[] = {kShared};
      // The order matters: setgroups and setgid need the super-user's rights, which setuid gives
      // away, so setuid comes last. Passing a count of 0 clears the inherited extra groups,
      // otherwise the writer who is no member could still belong to the shared group.
      if (setgroups(c.writerInGroup ? 1 : 0, groups) != 0 || setgid(kWriters) != 0 ||
          setuid(kWriter) != 0) {
        _exit(2);
      }
      // _exit ends the child without running exit handlers or destructors, so the copy of
      // TempFolder in the child does not clean up under the parent. Status 0 means written, 1 a
      // failed write and 2 that the user could not be switched.
      _exit(vq::writeIniValue("S", "k", "2", path.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    if (WEXITSTATUS(status) == 2) {
      GTEST_SKIP() << "this system does not let us switch to another user";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": the write failed";
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kWriter) << c.what;
    // An unprivileged owner may give a file only to a group he belongs to. The member can
    // therefore restore the shared group, while the other writer's new file stays in his own
    // group.
    EXPECT_EQ(after.st_gid, c.expectedGroup) << c.what;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(readFile(file), "[S]\nk=2\n") << c.what;
    EXPECT_EQ(folder.names(), (std::set<std::string>{"shared.ini"})) << c.what;
    fs::remove(file);
  }
}

#if defined(__linux__)
// The replacement gets the old file's extended attributes; those of the user name space show it,
// where the file system has them.
TEST(IniStoreWrite, KeepsExtendedAttributes) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  const std::string path = file.string();
  writeFile(file, "[S]\nk=1\n");
  // The second value contains a NUL and a byte above 127, and the third is empty. Copying that
  // relied on string functions, or that took a size of 0 for a failure, would lose one of them.
  const std::pair<std::string, std::string> attributes[] = {
      {"user.vq.origin", "set by hand"},
      {"user.vq.binary", "\x01\0\xFF"s},
      {"user.vq.empty", ""},
  };
  for (const auto &[name, value] : attributes) {
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
  }
  struct Write {
    const char *what;
    const char *section;
    const char *key;
    const char *value;
    const char *after;
  };
  const Write writes[] = {
      {"value replaced", "S", "k", "2", "[S]\nk=2\n"},
      {"key added", "S", "j", "3", "[S]\nk=2\nj=3\n"},
      {"section added", "T", "x", "4", "[S]\nk=2\nj=3\n[T]\nx=4\n"},
  };
  for (const Write &w : writes) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(vq::writeIniValue(w.section, w.key, w.value, path.c_str())) << w.what;
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The changed inode gives the attribute checks their meaning: had the old file been rewritten
    // in place, its attributes would have stayed without being copied.
    EXPECT_NE(after.st_ino, before.st_ino) << w.what << ": the file was replaced";
    EXPECT_EQ(readFile(file), w.after) << w.what;
    for (const auto &[name, value] : attributes) {
      std::string got(64, '\0');
      // getxattr returns the size, or -1 on failure. The 64 bytes are more than any of the three
      // values needs, and got is cut to the size reported before comparing.
      const ssize_t size = getxattr(path.c_str(), name.c_str(), got.data(), got.size());
      ASSERT_GE(size, 0) << w.what << ": " << name << " lost";
      got.resize(static_cast<size_t>(size));
      EXPECT_EQ(visible(got), visible(value)) << w.what << ": " << name;
    }
  }
  EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"}));
}
#endif

// A disk that fills up while the new text is written, and the file size limit, whose signal
// would end the caller: the save fails, the old file stays whole, nothing else is left, and the
// caller lives on (the save runs in a child process with SIGXFSZ at its default action).
TEST(IniStoreWrite, FullDiskLeavesTheOldFile) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  // The text is about 4000 bytes, well above the limit of 1024 set for the child. It is written
  // here in the parent, where that limit does not apply.
  const std::string original = "[S]\nk=1\n; " + std::string(4000, 'c') + "\n";
  writeFile(file, original);
  const std::string path = file.string();
  struct Case {
    const char *what;
    const char *value;
  };
  const Case cases[] = {
      {"a new text as long as the old one, which is past the limit already", "2"},
      {"a longer new text", "a longer value than the one before"},
  };
  for (const Case &c : cases) {
    // The function reports true when the write fails, which arrives here as exit status 0. Had the
    // signal ended the child, end.exited would not hold.
    const vq::testing::ChildEnd end = vq::testing::underFileSizeLimit(
        1024, [&] { return !vq::writeIniValue("S", "k", c.value, path.c_str()); });
    EXPECT_TRUE(end.exited && end.status == 0) << c.what << ": " << end.describe();
    EXPECT_EQ(readFile(file), original) << c.what;
    EXPECT_EQ(folder.names(), (std::set<std::string>{"profile.ini"})) << c.what;
  }
}

// Writes past the file size limit fail with EFBIG, whatever the caller has made of SIGXFSZ: the
// signal never reaches it, and is never left pending by us; a signal it had pending stays.
TEST(FileSizeLimit, WritesPastItFailWithoutTheSignal) {
  constexpr rlim_t kLimit = 1000;
  TempFolder folder;
  const std::string text(4 * kLimit, 'x');
  // The handler is a lambda that can capture nothing, so the flag has to be static. volatile
  // sig_atomic_t is the plain type that a signal handler may write to.
  static volatile sig_atomic_t handled = 0;
  struct Case {
    const char *what;
    std::function<void()> before;       // what the caller has done to the signal
    std::function<bool()> afterIsRight; // what must hold of the signal afterwards
  };
  const auto pending = [] {
    sigset_t set;
    return sigpending(&set) == 0 && sigismember(&set, SIGXFSZ) == 1;
  };
  // With a null set, pthread_sigmask changes nothing and only reports the current mask, so the
  // check does not disturb what it looks at.
  const auto blocked = [] {
    sigset_t set;
    return pthread_sigmask(SIG_BLOCK, nullptr, &set) == 0 && sigismember(&set, SIGXFSZ) == 1;
  };
  const auto block = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  };
  // Each case runs in its own child, so handlers and masks do not carry over to the next one. The
  // last case is the difficult one: a signal raised while blocked stays pending, and the write
  // must leave this one in place although it has to remove one it causes itself.
  const Case cases[] = {
      {"default action", [] {}, [&] { return !pending() && !blocked(); }},
      {"a handler", [] { signal(SIGXFSZ, [](int) { handled = 1; }); },
       [&] { return handled == 0 && !pending() && !blocked(); }},
      {"ignored", [] { signal(SIGXFSZ, SIG_IGN); }, [&] { return !pending() && !blocked(); }},
      {"blocked by the caller", block, [&] { return !pending() && blocked(); }},
      {"blocked, with one pending before",
       [&] {
         block();
         raise(SIGXFSZ);
       },
       [&] { return pending() && blocked(); }},
  };
  int round = 0;
  for (const Case &c : cases) {
    const std::string path = (folder / ("file-" + std::to_string(round++))).string();
    const vq::testing::ChildEnd end = vq::testing::underFileSizeLimit(kLimit, [&] {
      c.before();
      // O_EXCL makes sure that the file is new, so its size at the end comes only from the two
      // writes. A new name for each round keeps this possible.
      const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      const bool within = vq::writeAt(file, std::string_view(text).substr(0, kLimit), 0);
      // The text has 4000 bytes and the limit is 1000, so the system can take the first part and
      // must refuse the rest. The call has to report failure for the whole, even though some bytes
      // were written.
      const bool past = vq::writeAt(file, text, 0);
      // errno is saved at once, because the checks that follow make system calls that could change
      // it.
      const int error = errno;
      return file >= 0 && within && !past && error == EFBIG && c.afterIsRight() &&
             !vq::withinFileSizeLimit(text.size()) && vq::withinFileSizeLimit(kLimit);
    });
    EXPECT_TRUE(end.exited && end.status == 0) << c.what << ": " << end.describe();
    // Exactly the limit: the first write filled the file up to 1000 bytes, and the second one
    // overwrote these from offset 0 but added nothing beyond.
    EXPECT_EQ(fs::file_size(path), kLimit) << c.what;
  }
}
#endif

// ---- loading and saving through the key table ---------------------------------------------------

// A store that records every call and serves values from a list, like the Windows functions.
struct RecordedCall {
  std::string section;
  std::string key;
  std::string text; // the default text of a read, the value of a write
  uint32_t bufferSize;
  // Kept as a pointer and not copied, so that the tests can check that the host's own pointer is
  // handed through. The other texts are copied, as they may sit in buffers that are gone when the
  // test looks.
  const char *path;
};

struct FakeProfile {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<RecordedCall> reads;
  std::vector<RecordedCall> writes;
};

// fakeRead and fakeWrite are plain functions given as template arguments and cannot carry any
// state, so they find the current test's record here. The FakeStore fixture sets it; outside such
// a test it is null and neither function may be called.
FakeProfile *gFake = nullptr;

uint32_t fakeRead(const char *section, const char *key, const char *defaultText, char *buffer,
                  uint32_t bufferSize, const char *path) noexcept {
  gFake->reads.push_back({section, key, defaultText, bufferSize, path});
  std::string_view text = defaultText;
  // Names must match exactly, and the last match in the list wins. A key that is not listed keeps
  // the default text.
  for (const auto &[name, value] : gFake->values) {
    if (name == key) {
      text = value;
    }
  }
  // Cuts to the size less one for the terminator and returns the length copied, as iniRead expects
  // of the real reader. The size must be at least 1, since 0 would wrap around to a huge number.
  const size_t length = std::min<size_t>(text.size(), bufferSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

bool fakeWrite(const char *section, const char *key, const char *value, const char *path) noexcept {
  gFake->writes.push_back({section, key, value, 0, path});
  return true;
}

// Pairs the two fake functions with the library's loops over the keys, so loadProfile and
// saveProfile run as usual and only the access to a file is replaced.
constexpr vq::ProfileStore kFakeStore{vq::loadKeyByKey<fakeRead>, vq::saveKeyByKey<fakeWrite>};

// Gives each test an empty record and connects it to gFake for the time of the test. Tests that
// use kFakeStore must belong to this fixture.
class FakeStore : public ::testing::Test {
protected:
  void SetUp() override { gFake = &fake; }
  void TearDown() override { gFake = nullptr; }
  FakeProfile fake;
};

using vq::cases::kKeyOrder;

TEST_F(FakeStore, LoadVisitsTheKeysInOrder) {
  const char *const path = "some/profile.ini";
  // The nines differ from each default, so a field that loading forgets to set shows up in the
  // final comparison.
  Settings s{9, 9, 9, 9.0f, 9.0f, 9.0f, 9.0f};
  vq::loadProfile(s, path, kFakeStore);
  ASSERT_EQ(fake.reads.size(), std::size(kKeyOrder));
  for (size_t i = 0; i < fake.reads.size(); ++i) {
    EXPECT_EQ(fake.reads[i].section, "Velquorandine");
    EXPECT_EQ(fake.reads[i].key, kKeyOrder[i].key);
    EXPECT_EQ(fake.reads[i].text, kKeyOrder[i].defaultText);
    EXPECT_EQ(fake.reads[i].bufferSize, kKeyOrder[i].readLimit);
    // Both sides are const char *, so this compares addresses and not texts: a copy with the same
    // characters would fail.
    EXPECT_EQ(fake.reads[i].path, path) << "the host's path, unchanged";
  }
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_TRUE(sameSettings(s, Settings{1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f})) << describe(s);
}

TEST_F(FakeStore, SaveWritesTheKeysInOrder) {
  const char *const path = "some/profile.ini";
  vq::saveProfile(vq::kDefaultSettings, path, kFakeStore);
  const vq::cases::SavedTexts &texts = vq::cases::kDefaultTexts;
  ASSERT_EQ(fake.writes.size(), std::size(kKeyOrder));
  for (size_t i = 0; i < fake.writes.size(); ++i) {
    EXPECT_EQ(fake.writes[i].section, "Velquorandine");
    EXPECT_EQ(fake.writes[i].key, kKeyOrder[i].key);
    EXPECT_EQ(fake.writes[i].text, texts[i]);
    EXPECT_EQ(fake.writes[i].path, path);
  }
  EXPECT_TRUE(fake.reads.empty());
}

// The defaults exist twice, as texts in the key table and as numbers in kDefaultSettings. A change
// to one without the other makes a missing key load differently from a null path, and this test
// fails.
TEST(SettingsTable, DefaultTextsGiveTheInitialSettings) {
  Settings s{};
  for (const vq::SettingRow &row : vq::kSettingsTable) {
    // The row's kind says which of its two pointers to a member is meant. Only that one is used,
    // together with the parser for its type.
    if (row.kind == vq::SettingKind::Integer) {
      s.*row.integerField = vq::parseInteger(row.defaultText);
    } else {
      s.*row.realField = vq::parseFloat(row.defaultText);
    }
  }
  EXPECT_TRUE(sameSettings(s, vq::kDefaultSettings)) << describe(s);
}

// Each row on its own: its key reaches its field when loading, and its field reaches its key
// when saving, and no other.
TEST_F(FakeStore, EveryRowOfTheTable) {
  struct Case {
    std::string_view key;
    std::string_view text;
    std::string_view savedText;
    Settings loaded;
  };
  const Case cases[] = {
      {"Inverted", "0", "0", {0, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"Enhance", "1", "1", {1, 1, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"ColouredHighs", "-3", "-3", {1, 0, -3, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"MinHue", "1.5", "1.500000", {1, 0, 0, 1.5f, 5.0f, 0.75f, 1.0f}},
      {"MaxHue", "4.25", "4.250000", {1, 0, 0, 0.0f, 4.25f, 0.75f, 1.0f}},
      {"Brightness", "0.5", "0.500000", {1, 0, 0, 0.0f, 5.0f, 0.5f, 1.0f}},
      {"Saturation", "0.25", "0.250000", {1, 0, 0, 0.0f, 5.0f, 0.75f, 0.25f}},
  };
  // The loop below uses one index for the cases, the table and the saved texts, so the cases must
  // be as many as the rows and stand in the same order.
  ASSERT_EQ(std::size(cases), std::size(vq::kSettingsTable));
  const vq::cases::SavedTexts &defaultTexts = vq::cases::kDefaultTexts;
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case &c = cases[row];
    // Clears the recorded calls of the row before, so the count and positions of the writes below
    // belong to this row alone.
    fake = FakeProfile{};
    fake.values = {{std::string(c.key), std::string(c.text)}};
    Settings s = vq::kDefaultSettings;
    vq::loadProfile(s, "p", kFakeStore);
    EXPECT_TRUE(sameSettings(s, c.loaded)) << c.key << ": " << describe(s);

    vq::saveProfile(s, "p", kFakeStore);
    ASSERT_EQ(fake.writes.size(), std::size(cases));
    for (size_t i = 0; i < fake.writes.size(); ++i) {
      // Expects the changed text at this row's position and the default at the others. A field
      // wired to the wrong key would be caught in two places.
      EXPECT_EQ(fake.writes[i].text, i == row ? c.savedText : defaultTexts[i])
          << c.key << " saved, key " << fake.writes[i].key;
    }
  }
}

TEST_F(FakeStore, NullPathTouchesNoStore) {
  // Starts away from the defaults, so the comparison shows that a null path really resets the
  // settings and does not just leave them alone.
  Settings s{0, 1, 1, 2.0f, 3.0f, 0.5f, 0.5f};
  vq::loadProfile(s, nullptr, kFakeStore);
  EXPECT_TRUE(sameSettings(s, vq::kDefaultSettings)) << "no file: the defaults";
  vq::saveProfile(s, nullptr, kFakeStore);
  EXPECT_TRUE(fake.reads.empty());
  EXPECT_TRUE(fake.writes.empty());
}

// Loading real files through the INI store: parsing, read limits and clamping together.
TEST(LoadProfile, FromFiles) {
  // A real text of exactly 31 characters, whose exponent is the last two of them, and the same
  // text one character longer, whose exponent digit is then cut off.
  std::string fits = "-0.5";
  // The zeros fill the number to 29 characters and "e2" makes 31, the most a real can have here.
  // It reads as -0.5e2 = -50. The other text has one zero more, so its last character, the 2, is
  // cut; the 'e' left without digits is ignored and -0.5 remains.
  fits.resize(29, '0');
  fits += "e2";
  std::string cut = "-0.5";
  cut.resize(30, '0');
  cut += "e2";
  ASSERT_EQ(fits.size(), 31u);

  struct Case {
    const char *what;
    std::string lines;
    Settings expected;
  };
  // Integers are read with room for four characters: "12345" gives 1234 and "-12345" gives -123.
  // Blanks go before the cut, so "   1234   " keeps its four digits. The limits apply afterwards:
  // MaxHue -50 stays, as it has no lower bound, and takes MinHue from its default 0 down to -50.
  const Case cases[] = {
      {"empty section: defaults", "", {1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"all seven",
       "Inverted=0\nEnhance=1\nColouredHighs=1\nMinHue=1\nMaxHue=3\nBrightness=0.5\n"
       "Saturation=0.25\n",
       {0, 1, 1, 1.0f, 3.0f, 0.5f, 0.25f}},
      {"Brightness -0.5", "Brightness=-0.5\n", {1, 0, 0, 0.0f, 5.0f, 0.0f, 1.0f}},
      {"Saturation 2", "Saturation=2\n", {1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"MaxHue -1 pulls MinHue", "MinHue=5\nMaxHue=-1\n", {1, 0, 0, -1.0f, -1.0f, 0.75f, 1.0f}},
      {"MaxHue 1e39", "MaxHue=1e39\n", {1, 0, 0, 0.0f, 6.0f, 0.75f, 1.0f}},
      {"Saturation -1e400", "Saturation=-1e400\n", {1, 0, 0, 0.0f, 5.0f, 0.75f, 0.0f}},
      {"no words",
       "MinHue=inf\nMaxHue=nan\nBrightness=infinity\n",
       {1, 0, 0, 0.0f, 0.0f, 0.0f, 1.0f}},
      {"d exponent", "MaxHue=2.5d-1\n", {1, 0, 0, 0.0f, 0.25f, 0.75f, 1.0f}},
      {"five digits: the first four", "Inverted=12345\n", {1234, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"negative: sign and three digits",
       "Enhance=-12345\n",
       {1, -123, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"empty value: 0, not the default", "Inverted=\n", {0, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"blanks trimmed before the cut",
       "Inverted=   1234   \n",
       {1234, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f}},
      {"quoted", "ColouredHighs=\"1\"\nBrightness='0.5'\n", {1, 0, 1, 0.0f, 5.0f, 0.5f, 1.0f}},
      {"31 characters of a real", "MaxHue=" + fits + "\n", {1, 0, 0, -50.0f, -50.0f, 0.75f, 1.0f}},
      {"the 32nd character is cut", "MaxHue=" + cut + "\n", {1, 0, 0, -0.5f, -0.5f, 0.75f, 1.0f}},
      {"a long real cut to 31 characters",
       "MaxHue=-" + std::string(40, '1') + "\n",
       {1, 0, 0, static_cast<float>(-111111111111111111111111111111.0),
        static_cast<float>(-111111111111111111111111111111.0), 0.75f, 1.0f}},
  };
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  for (const Case &c : cases) {
    // The section ahead has an Inverted of its own. Were the section name ignored, the 7 would
    // turn up in each case, most visibly where the section is empty.
    writeFile(file, "[Other]\nInverted=7\n" + kSection + c.lines);
    Settings s{9, 9, 9, 9.0f, 9.0f, 9.0f, 9.0f};
    vq::loadProfile(s, file.string().c_str(), vq::kIniFileStore);
    EXPECT_TRUE(sameSettings(s, c.expected)) << c.what << ": " << describe(s);
  }
}

// The report of a profile says what a load through the INI store does: the same settings, and
// the entry it names as deciding each one is the one loading reads.
TEST(ProfileReport, SaysWhatLoadProfileLoads) {
  std::vector<std::pair<std::string, std::string_view>> files;
  for (const vq::cases::ProfileCase &c : vq::cases::kProfiles) {
    files.emplace_back(c.what, c.file);
  }
  for (const vq::cases::AwkwardProfile &c : vq::cases::kAwkwardProfiles) {
    files.emplace_back(c.what, c.file);
  }
  TempFolder folder;
  int number = 0;
  for (const auto &[what, bytes] : files) {
    const fs::path file = folder / ("profile-" + std::to_string(number++) + ".ini");
    writeFile(file, bytes);
    Settings loaded{};
    vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);
    const vq::ProfileReport report = vq::reportProfile(file.string().c_str());
    ASSERT_TRUE(report.readable) << what;
    EXPECT_TRUE(sameSettings(report.loaded, loaded)) << what << ": " << describe(report.loaded);
    // Reporting from bytes in memory must agree with reporting from the file and with loading, so
    // the three ways cannot drift apart unnoticed.
    EXPECT_TRUE(sameSettings(vq::reportProfileBytes(bytes).loaded, loaded)) << what;
    for (int i = 0; i < vq::kSettingsCount; ++i) {
      const vq::ReportedSetting &setting = report.settings[i];
      // An index of 0 or more names the entry in report.entries that decided this setting; a
      // negative one means that no entry did and the table's default text was used.
      if (setting.entry >= 0) {
        const vq::ReportedEntry &entry = report.entries[static_cast<size_t>(setting.entry)];
        EXPECT_TRUE(entry.read) << what;
        EXPECT_EQ(entry.row, i) << what;
        // readLimit counts the terminator, so the text that was used is the entry's value cut to
        // one character less.
        EXPECT_EQ(setting.text, entry.value.substr(0, vq::kSettingsTable[i].readLimit - 1)) << what;
      } else {
        EXPECT_EQ(setting.text, vq::kSettingsTable[i].defaultText) << what;
      }
    }
  }
  // A file that cannot be read is marked as such, but the report still carries usable settings,
  // the same defaults that loading would give.
  const vq::ProfileReport none = vq::reportProfile((folder / "missing.ini").string().c_str());
  EXPECT_FALSE(none.readable);
  EXPECT_TRUE(sameSettings(none.loaded, vq::kDefaultSettings));
}

// The golden profiles through the INI store, on every platform: loaded, then saved into a new
// file. (The module itself uses the system's functions on Windows.)
TEST(LoadProfile, GoldenProfilesLoadAndSaveThroughTheIniStore) {
  TempFolder folder;
  int number = 0;
  for (const vq::cases::ProfileCase &c : vq::cases::kProfiles) {
    const fs::path file = folder / ("profile-" + std::to_string(number++) + ".ini");
    // Saving goes to a path that does not exist yet, so the result holds only what saveProfile
    // writes and nothing of the layout of the file that was loaded.
    const fs::path saved = folder / ("saved-" + std::to_string(number) + ".ini");
    writeFile(file, c.file);
    Settings s{9, 9, 9, 9.0f, 9.0f, 9.0f, 9.0f};
    vq::loadProfile(s, file.string().c_str(), vq::kIniFileStore);
    vq::saveProfile(s, saved.string().c_str(), vq::kIniFileStore);
    EXPECT_EQ(visible(readFile(saved)), visible(vq::cases::savedFile(c.saved))) << c.what;
  }
}

TEST(LoadProfile, MissingFileGivesTheDefaultsAndSavingThemWritesTheExactTexts) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  Settings s{0, 1, 1, 2.0f, 3.0f, 0.5f, 0.5f};
  vq::loadProfile(s, file.string().c_str(), vq::kIniFileStore);
  EXPECT_TRUE(sameSettings(s, vq::kDefaultSettings)) << describe(s);
  EXPECT_FALSE(fs::exists(file)) << "loading creates nothing";

  vq::saveProfile(s, file.string().c_str(), vq::kIniFileStore);
  EXPECT_EQ(readFile(file), vq::cases::savedFile(vq::cases::kDefaultTexts));
}

TEST(SaveProfile, WritesValuesAsTheyStand) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  writeFile(file, "; mine\n[Velquorandine]\nMaxHue = 1\n\n[Other]\nk=v\n");
  // Values outside the allowed ranges must be saved as they are, since clamping belongs to
  // loading. 0.0078125 is exactly 2^-7, a half at the sixth decimal, and is rounded up to
  // 0.007813.
  const Settings s{-1, 1234, 0, 7.0f, -FLT_MAX, 0.0078125f, kFloatInfinity};
  vq::saveProfile(s, file.string().c_str(), vq::kIniFileStore);
  // MaxHue is already in the file and changes in place with its blanks around '='. The other six
  // keys are added in table order below the last line of the section, so they follow MaxHue and
  // come before the blank line.
  EXPECT_EQ(readFile(file), "; mine\n[Velquorandine]\n"
                            "MaxHue = -340282346638528859811704183484516925440.000000\n"
                            "Inverted=-1\n"
                            "Enhance=1234\n"
                            "ColouredHighs=0\n"
                            "MinHue=7.000000\n"
                            "Brightness=0.007813\n"
                            "Saturation=inf\n"
                            "\n[Other]\nk=v\n");

  // loading that back: MaxHue cut to its first 31 characters, MinHue following it down, the
  // infinity's text read as no number
  Settings loaded{};
  vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);
  // The saved text has a sign and 39 digits before the point. Reading keeps 31 characters, the
  // sign and the first 30 digits, so the value comes back smaller by a factor of about 10^9.
  const auto cutMaxHue = static_cast<float>(-340282346638528859811704183484.0);
  EXPECT_TRUE(sameSettings(
      loaded, Settings{-1, 1234, 0, cutMaxHue, cutMaxHue, static_cast<float>(0.007813), 0.0f}))
      << describe(loaded);
}

// Save, load, save: the second save writes the same text, and what loads is what the text says.
TEST(ProfileRoundTrip, SaveThenLoad) {
  TempFolder folder;
  const fs::path file = folder / "profile.ini";
  std::mt19937 random(3);
  // The ranges reach past the limits on both sides, 0..6 for hues and 0..1 for levels, so that a
  // good part of the settings is clamped when loaded.
  std::uniform_real_distribution<float> hue(-2.0f, 8.0f);
  std::uniform_real_distribution<float> level(-0.5f, 1.5f);
  // No number here is longer than four characters, sign included, which is what loading keeps of
  // an integer. Longer ones would be cut and could not come back.
  std::uniform_int_distribution<int32_t> flag(-999, 9999);
  for (int i = 0; i < 100; ++i) {
    // Inside braces the calls run from left to right, so the order of the draws is fixed and the
    // seed gives the same settings on each run with one library.
    const Settings s{flag(random), flag(random),  flag(random), hue(random),
                     hue(random),  level(random), level(random)};
    vq::saveProfile(s, file.string().c_str(), vq::kIniFileStore);
    const std::string firstText = readFile(file);
    Settings loaded{};
    vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);

    // Rebuilds by hand what the trip through the file should do: each real is written with six
    // decimals and read back, and clamping comes after that. The integers pass unchanged.
    Settings expected{s.Inverted,
                      s.Enhance,
                      s.ColouredHighs,
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.MinHue))),
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.MaxHue))),
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.Brightness))),
                      vq::parseFloat(vq::formatFixed(static_cast<double>(s.Saturation)))};
    vq::clampSettings(expected);
    ASSERT_TRUE(sameSettings(loaded, expected)) << describe(s) << " loaded " << describe(loaded);
    // Six decimals move a value by at most 5e-7, and reading it back as a float up to 1 adds at
    // most 2^-25, which the 2^-24 covers.
    EXPECT_NEAR(static_cast<double>(loaded.Brightness),
                std::clamp(static_cast<double>(s.Brightness), 0.0, 1.0), 5e-7 + 0x1p-24);

    // what loaded saves to a text that loads back to itself and saves the same again
    vq::saveProfile(loaded, file.string().c_str(), vq::kIniFileStore);
    const std::string secondText = readFile(file);
    Settings reloaded{};
    vq::loadProfile(reloaded, file.string().c_str(), vq::kIniFileStore);
    // Settings that were loaded once no longer change. The floats here are below 8 and lie within
    // 2^-22, about 2.4e-7, of the decimal text they came from, which is less than half a step of
    // the sixth decimal, so they print as the same text again.
    ASSERT_TRUE(sameSettings(reloaded, loaded))
        << describe(loaded) << " reloaded " << describe(reloaded);
    vq::saveProfile(reloaded, file.string().c_str(), vq::kIniFileStore);
    ASSERT_EQ(readFile(file), secondText);
    if (sameSettings(s, loaded)) {
      // If the first trip changed nothing, neither by rounding nor by clamping, both saves had the
      // same input and must have produced the same bytes.
      EXPECT_EQ(secondText, firstText);
    }
  }
  // values that six decimals hold exactly come back exactly
  const Settings exact{0, 1, 1, 1.25f, 3.5f, 0.125f, 0.5f};
  vq::saveProfile(exact, file.string().c_str(), vq::kIniFileStore);
  Settings loaded{};
  vq::loadProfile(loaded, file.string().c_str(), vq::kIniFileStore);
  EXPECT_TRUE(sameSettings(loaded, exact)) << describe(loaded);
}

} // namespace
