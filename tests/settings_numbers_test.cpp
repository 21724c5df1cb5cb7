// The settings' number text: integers and reals read as the longest valid prefix and rounded
// correctly, written with six decimals exactly, whatever the C library's locale.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "settings/numbers.h"
#include "tests/support/cases.h"
#include "tests/support/files.h"
#include "tests/support/settings.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;
using vq::testing::sameDouble;
using vq::testing::sameFloat;
using vq::testing::TempFolder;
using vq::testing::visible;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

// ---- integers -----------------------------------------------------------------------------------

TEST(ParseInteger, LongestDecimalPrefix) {
  struct Case {
    std::string_view text;
    int32_t expected;
  };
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
  for (int step = 0; step < n; ++step) {
    std::string halved;
    int remainder = carry;
    for (const char c : digits) {
      const int current = remainder * 10 + (c - '0');
      halved += static_cast<char>('0' + current / 2);
      remainder = current % 2;
    }
    halved += remainder != 0 ? '5' : '0';
    digits = halved;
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
  const std::string halfAfterOne = "1" + exactPowerOfHalf(53).substr(1);
  ASSERT_EQ(halfAfterOne, "1.00000000000000011102230246251565404236316680908203125");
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
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponent(-350, 330);
  std::uniform_int_distribution<int> shortLength(1, 25);
  std::uniform_int_distribution<int> longLength(26, 1200);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (coin(random) == 0) {
      text += '-';
    }
    const int length = coin(random) == 0 ? longLength(random) : shortLength(random);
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
    EXPECT_EQ(vq::parseInteger(c.text.substr(0, c.integer)), vq::parseInteger(c.text));
    EXPECT_EQ(vq::parseDouble(c.text.substr(0, c.real)), vq::parseDouble(c.text));
  }
}

TEST(RoundToFloat, NearestEvenWithoutOverflow) {
  struct Case {
    double value;
    float expected;
  };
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
  for (const vq::cases::FixedCase &c : vq::cases::kFixedTexts) {
    EXPECT_EQ(vq::formatFixed(c.value), c.text) << std::hexfloat << c.value;
  }
}

TEST(FormatFixed, LargestDoubleWrittenWhole) {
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
  std::vector<char> exact(1500);
  std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value));
  std::string digits(exact.data());
  const size_t point = digits.find('.');
  const bool roundUp = digits[point + 7] >= '5';
  std::string kept = digits.substr(0, point) + digits.substr(point + 1, 6);
  if (roundUp) {
    size_t k = kept.size();
    while (k > 0 && kept[k - 1] == '9') {
      kept[--k] = '0';
    }
    if (k == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[k - 1];
    }
  }
  const std::string sign = std::signbit(value) ? "-" : "";
  return sign + kept.substr(0, kept.size() - 6) + "." + kept.substr(kept.size() - 6);
}

bool isExactHalf(double value) {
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
    values.push_back(vq::testing::bitCast<double>(random())); // any bit pattern, all magnitudes
  }
  std::uniform_real_distribution<double> moderate(-1000.0, 1000.0);
  for (int i = 0; i < 4000; ++i) {
    values.push_back(static_cast<double>(static_cast<float>(moderate(random))));
  }
  for (int i = 0; i < 2000; ++i) {
    // multiples of 2^-7 and 2^-10: many exact halves at the sixth decimal
    const double steps = static_cast<double>(static_cast<int>(random() % 2000000) - 1000000);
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
      char c[1500];
      std::snprintf(c, sizeof c, "%f", value);
      ASSERT_EQ(text, c) << std::hexfloat << value;
    }
  }
  EXPECT_GT(halves, 0) << "the values include exact halves";
}
#endif

// A host may have switched the C library to a decimal-comma locale; the profile text must not
// change with it. Uses an installed German locale, or on glibc compiles one into a temporary
// folder with localedef (Debian's "locales" package holds its sources).
TEST(NumberText, IgnoresTheLocale) {
  const char *const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",
                                      "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"};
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
  TempFolder compiled;
  bool ownLocalePath = false;
  if (chosen == nullptr && std::getenv("LOCPATH") == nullptr) {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (compiled / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0 &&
        setenv("LOCPATH", compiled.path().string().c_str(), 1) == 0) {
      ownLocalePath = true;
      chosen = chooseCommaLocale();
    }
  }
#endif
  if (chosen == nullptr) {
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no decimal-comma locale is installed, and none could be compiled";
  }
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
  EXPECT_EQ(commaParsed, 0.0f) << chosen;
}

} // namespace
