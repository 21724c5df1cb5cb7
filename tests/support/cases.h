// The golden cases, written once and read by the unit tests and by the end-to-end suite of every
// build (the native library and the Windows DLL alike).
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "module/velquorandine.h"

namespace vq::cases {

using namespace std::string_view_literals;

// ---- palettes ---------------------------------------------------------------------------------

inline constexpr Settings kDefaults{1, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f};

// A palette, centre row first, for settings given both as values and as the profile lines that
// load them.
struct PaletteCase {
  const char *what;
  std::string_view profile; // lines of the module's section
  Settings settings;
  int32_t height;
  std::vector<uint32_t> entries;
};

inline const PaletteCase kPalettes[] = {
    {"height 10",
     "",
     kDefaults,
     10,
     {0xFF0000BF, 0xFF00BFBF, 0xFF00BF00, 0xFFBFBF00, 0xFFBF0000, 0xFFBF00BF}},
    {"height 10, not inverted",
     "Inverted=0\n",
     {0, 0, 0, 0.0f, 5.0f, 0.75f, 1.0f},
     10,
     {0xFFBF0000, 0xFFBFBF00, 0xFF00BF00, 0xFF00BFBF, 0xFF0000BF, 0xFFBF00BF}},
    {"height 11",
     "",
     kDefaults,
     11,
     {0xFF0000BF, 0xFF00ADBF, 0xFF00BF22, 0xFF8BBF00, 0xFFBF4500, 0xFFBF0068}},
    {"height 12",
     "",
     kDefaults,
     12,
     {0xFF0000BF, 0xFF009FBF, 0xFF00BF3F, 0xFF5FBF00, 0xFFBF7F00, 0xFFBF001F, 0xFFBF00BF}},
    {"height 2", "", kDefaults, 2, {0xFF0000BF, 0xFFBF00BF}},
    {"height 1", "", kDefaults, 1, {0xFF0000BF}},
    {"height 0: 0/0 is no hue", "", kDefaults, 0, {0xFFBFBFBF}},
    {"hue -1 throughout",
     "MaxHue=-1\n",
     {1, 0, 0, -1.0f, -1.0f, 0.75f, 1.0f},
     6,
     {0xFFBFBFBF, 0xFFBFBFBF, 0xFFBFBFBF, 0xFFBFBFBF}},
};

// One entry that only the exact double-precision product reproduces; float32 gives FF56BF99.
struct PaletteEntryCase {
  const char *what;
  std::string_view profile;
  Settings settings;
  int32_t height;
  int32_t index;
  uint32_t entry;
};

inline constexpr PaletteEntryCase kPrecisionEntry{"saturation 0.55, height 22",
                                                  "Saturation=0.55\n",
                                                  {1, 0, 0, 0.0f, 5.0f, 0.75f, 0.55f},
                                                  22,
                                                  3,
                                                  0xFF56BF98};

// ---- the worked example -----------------------------------------------------------------------

// Width 4 shows bins 0, 63, 127 and 191; height 9 has its centre on row 4; the peaks start at 0.
inline constexpr int32_t kExampleWidth = 4;
inline constexpr int32_t kExampleHeight = 9;
inline const std::vector<int> kExampleBins = {0, 63, 127, 191};

struct ExampleFrame {
  std::vector<uint8_t> upper; // first spectrum at kExampleBins
  std::vector<uint8_t> lower; // second spectrum at kExampleBins
  // d: palette entry d, W: white marker, .: not written
  std::vector<std::string> picture;
  std::vector<int32_t> upperPeaks; // after the frame
  std::vector<int32_t> lowerPeaks;
};

inline const ExampleFrame kWorkedExample[] = {
    {{0, 2, 4, 9},
     {0, 1, 4, 9},
     {
         ". . 4 4",
         ". . 3 3",
         ". 2 2 2",
         ". 1 1 1",
         "W 0 0 0",
         ". W 1 1",
         ". . 2 2",
         ". . 3 3",
         ". . W W",
     },
     {0, 2, 4, 4},
     {0, 1, 4, 4}},
    {{0, 0, 1, 2},
     {0, 0, 0, 1},
     {
         ". . . .",
         ". . W W",
         ". . . 2",
         ". W 1 1",
         "W W . 0",
         ". . . .",
         ". . . .",
         ". . W W",
         ". . . .",
     },
     {0, 1, 3, 3},
     {0, 0, 3, 3}},
};

// ---- profiles ---------------------------------------------------------------------------------

struct KeyRow {
  std::string_view key;
  std::string_view defaultText;
  uint32_t readLimit;
};

// The profile's keys in the order both callbacks visit them, with their default texts and
// read limits (terminator included).
inline constexpr KeyRow kKeyOrder[] = {
    {"Inverted", "1", 5},      {"Enhance", "0", 5},   {"ColouredHighs", "0", 5},
    {"MinHue", "0.0", 32},     {"MaxHue", "5.0", 32}, {"Brightness", "0.75", 32},
    {"Saturation", "1.0", 32},
};

// The seven texts saving writes, in key order.
using SavedTexts = std::array<std::string_view, 7>;

inline constexpr SavedTexts kDefaultTexts = {"1",        "0",        "0",       "0.000000",
                                             "5.000000", "0.750000", "1.000000"};

// What saving writes into a new file: the section, then the seven keys with their texts.
inline std::string savedFile(const SavedTexts &texts) {
  std::string file = "[Velquorandine]\r\n";
  for (size_t i = 0; i < texts.size(); ++i) {
    file += std::string(kKeyOrder[i].key) + "=" + std::string(texts[i]) + "\r\n";
  }
  return file;
}

// A profile file loaded, then the settings saved into a new file: the texts saved. The clamp rows
// among them are the examples of the loading rules.
struct ProfileCase {
  const char *what;
  std::string_view file;
  SavedTexts saved;
};

inline constexpr ProfileCase kProfiles[] = {
    {"empty section", "[Velquorandine]\n", kDefaultTexts},
    {"all seven",
     "[Velquorandine]\nInverted=0\nEnhance=1\nColouredHighs=1\nMinHue=0.5\nMaxHue=2.25\n"
     "Brightness=0.0078125\nSaturation=0.3\n",
     {"0", "1", "1", "0.500000", "2.250000", "0.007813", "0.300000"}},
    {"hues above 6",
     "[Velquorandine]\nMinHue=7\nMaxHue=9\n",
     {"1", "0", "0", "6.000000", "6.000000", "0.750000", "1.000000"}},
    {"MinHue above MaxHue",
     "[Velquorandine]\nMinHue=4\nMaxHue=2\n",
     {"1", "0", "0", "2.000000", "2.000000", "0.750000", "1.000000"}},
    {"negative MaxHue pulls MinHue",
     "[Velquorandine]\nMinHue=3\nMaxHue=-1\n",
     {"1", "0", "0", "-1.000000", "-1.000000", "0.750000", "1.000000"}},
    {"negative MaxHue pulls the default MinHue",
     "[Velquorandine]\nMaxHue=-1\n",
     {"1", "0", "0", "-1.000000", "-1.000000", "0.750000", "1.000000"}},
    {"brightness below 0, saturation above 1",
     "[Velquorandine]\nBrightness=-0.5\nSaturation=2\n",
     {"1", "0", "0", "0.000000", "5.000000", "0.000000", "1.000000"}},
    {"beyond the float range",
     "[Velquorandine]\nBrightness=1e39\nSaturation=-1e39\n",
     {"1", "0", "0", "0.000000", "5.000000", "1.000000", "0.000000"}},
    {"MaxHue -1e39 is an infinity that MinHue follows",
     "[Velquorandine]\nMaxHue=-1e39\n",
     {"1", "0", "0", "-inf", "-inf", "0.750000", "1.000000"}},
    {"halfway rounds away from zero, d exponent",
     "[Velquorandine]\nBrightness=0.0078125\nMinHue=0.5d0\n",
     {"1", "0", "0", "0.500000", "5.000000", "0.007813", "1.000000"}},
    {"integers: no number, four characters, a prefix",
     "[Velquorandine]\nInverted=abc\nEnhance=12345\nColouredHighs=-7x\n",
     {"0", "1234", "-7", "0.000000", "5.000000", "0.750000", "1.000000"}},
    {"empty values are not the defaults",
     "[Velquorandine]\nInverted=\nMaxHue=\n",
     {"0", "0", "0", "0.000000", "0.000000", "0.750000", "1.000000"}},
    {"CR LF, odd case, spacing and quotes",
     "[velquorandine]\r\n  minhue = 1 \r\nMAXHUE='2'\r\n",
     {"1", "0", "0", "1.000000", "2.000000", "0.750000", "1.000000"}},
    {"other sections are not read",
     "[Other]\nInverted=0\n[Velquorandine]\nEnhance=1\n[Third]\nEnhance=2\n",
     {"1", "1", "0", "0.000000", "5.000000", "0.750000", "1.000000"}},
    {"UTF-16LE with a byte-order mark",
     "\xFF\xFE[\0V\0e\0l\0q\0u\0o\0r\0a\0n\0d\0i\0n\0e\0]\0\r\0\n\0E\0n\0h\0a\0n\0c\0e\0=\0"
     "1\0\r\0\n\0M\0a\0x\0H\0u\0e\0=\0"
     "4\0\r\0\n\0B\0r\0i\0g\0h\0t\0n\0e\0s\0s\0=\0"
     "0\0.\0"
     "5\0\r\0\n\0I\0n\0v\0e\0r\0t\0e\0d\0=\0"
     "0\0\r\0\n\0"sv,
     {"0", "1", "0", "0.000000", "4.000000", "0.500000", "1.000000"}},
    {"UTF-16BE with a byte-order mark",
     "\xFE\xFF\0[\0V\0e\0l\0q\0u\0o\0r\0a\0n\0d\0i\0n\0e\0]\0\n\0M\0i\0n\0H\0u\0e\0=\0"
     "2\0\n\0S\0a\0t\0u\0r\0a\0t\0i\0o\0n\0=\0"
     "0\0.\0"
     "5\0\n"sv,
     {"1", "0", "0", "2.000000", "5.000000", "0.750000", "0.500000"}},
    {"NUL bytes end names and values",
     "[Velquorandine\0old]\nMaxHue\0x=3\nEnhance=1\0 2\nBrightness=\"0.5\0\"\n"sv,
     {"1", "1", "0", "0.000000", "3.000000", "0.000000", "1.000000"}},
};

// Profiles that are awkward to read, what loading makes of them, and the lines of each that a
// checker of profiles warns about (0: a warning about the whole file).
struct AwkwardProfile {
  const char *what;
  std::string_view file;
  SavedTexts saved;
  std::array<int, 4> warnedLines; // ascending, padded with -1; 0 for the whole file
};

inline constexpr AwkwardProfile kAwkwardProfiles[] = {
    {"keys and section in other cases",
     "[velQUORANDINE]\nenhance=1\nMAXHUE=4\n"sv,
     {"1", "1", "0", "0.000000", "4.000000", "0.750000", "1.000000"},
     {-1, -1, -1, -1}},
    {"a key given twice: the first counts",
     "[Velquorandine]\nEnhance=1\nenhance=0\nMaxHue=3\nMAXHUE=2\n"sv,
     {"1", "1", "0", "0.000000", "3.000000", "0.750000", "1.000000"},
     {3, 5, -1, -1}},
    {"two sections of the name: the first is read",
     "[Velquorandine]\nMaxHue=3\n[Other]\nx=1\n[velquorandine]\nMaxHue=2\nEnhance=1\n"sv,
     {"1", "0", "0", "0.000000", "3.000000", "0.750000", "1.000000"},
     {5, -1, -1, -1}},
    {"CR line ends alone",
     "[Velquorandine]\rEnhance=1\rMaxHue=x\rColoredHighs=1\r"sv,
     {"1", "1", "0", "0.000000", "0.000000", "0.750000", "1.000000"},
     {3, 4, -1, -1}},
    {"CR LF and a UTF-8 mark",
     "\xEF\xBB\xBF[Velquorandine]\r\nInverted=0\r\nBrightness=2\r\n"sv,
     {"0", "0", "0", "0.000000", "5.000000", "1.000000", "1.000000"},
     {3, -1, -1, -1}},
    {"values that are not numbers",
     "[Velquorandine]\nBrightness=0.5.5\nInverted=yes\nMinHue=\nSaturation=  \"0.25\"  \n"sv,
     {"0", "0", "0", "0.000000", "5.000000", "0.500000", "0.250000"},
     {2, 3, 4, -1}},
    {"out of range, MinHue held to MaxHue",
     "[Velquorandine]\nMinHue=4\nMaxHue=3\nSaturation=-1\n"sv,
     {"1", "0", "0", "3.000000", "3.000000", "0.750000", "0.000000"},
     {2, 4, -1, -1}},
    {"cut to the read limit",
     "[Velquorandine]\nInverted=00001\nMaxHue=1234567890123456789012345678901234\nBrightness=0.5\n"sv,
     {"0", "0", "0", "0.000000", "6.000000", "0.500000", "1.000000"},
     {2, 3, -1, -1}},
    {"an entry without '=', a name ended by a NUL",
     "[Velquorandine]\nInverted\nMaxHue\0old=2\n"sv,
     {"1", "0", "0", "0.000000", "2.000000", "0.750000", "1.000000"},
     {2, -1, -1, -1}},
    {"UTF-16LE with a byte-order mark",
     "\xFF\xFE[\0V\0e\0l\0q\0u\0o\0r\0a\0n\0d\0i\0n\0e\0]\0\r\0\n\0e\0n\0h\0a\0n\0c\0e\0=\0"
     "1\0\r\0\n\0M\0a\0x\0H\0u\0e\0=\0"
     "9\0\r\0\n\0"sv,
     {"1", "1", "0", "0.000000", "6.000000", "0.750000", "1.000000"},
     {3, -1, -1, -1}},
    {"no section of the module's",
     "[Other]\nEnhance=1\n"sv,
     {"1", "0", "0", "0.000000", "5.000000", "0.750000", "1.000000"},
     {0, -1, -1, -1}},
};

// ---- number text ------------------------------------------------------------------------------

// "%f" texts: six decimals, halves away from zero.
struct FixedCase {
  double value;
  std::string_view text;
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline constexpr FixedCase kFixedTexts[] = {
    {0.0, "0.000000"},
    {-0.0, "-0.000000"},
    {0.75, "0.750000"},
    {5.0, "5.000000"},
    {1.0, "1.000000"},
    {-5.5, "-5.500000"},
    {1.0 / 3, "0.333333"},
    {2.0 / 3, "0.666667"},
    {static_cast<double>(0.1f), "0.100000"},
    {123456789.125, "123456789.125000"},
    {4294967296.0, "4294967296.000000"},
    // exact halves at the sixth decimal: away from zero, where C rounds to even
    {0.0078125, "0.007813"},
    {-0.0078125, "-0.007813"},
    {0.0390625, "0.039063"},
    {1000000.0078125, "1000000.007813"},
    {0.0234375, "0.023438"},
    // halves among large values, whose neighbours lie only 2^-8 and 2^-7 away
    {35184372088831.9921875, "35184372088831.992188"},
    {-35184372088831.9921875, "-35184372088831.992188"},
    {35184372088832.0078125, "35184372088832.007813"},
    // just below a half, and carries through every digit
    {0.0000005, "0.000000"}, // the double lies slightly below 5e-7
    {0.0000015, "0.000002"}, // and this one slightly above 1.5e-6
    {9.9999999, "10.000000"},
    {999999.9999996, "1000000.000000"},
    {-999.9999996, "-1000.000000"},
    {-999.9999995, "-999.999999"},     // the double lies slightly nearer to zero than the half
    {999999.9999995, "999999.999999"}, // and this one too
    {0.9999995, "1.000000"},           // but this one lies slightly beyond the half
    {9.9999995, "9.999999"},
    // tiny values keep their sign
    {-1e-9, "-0.000000"},
    {1e-7, "0.000000"},
    {std::numeric_limits<double>::denorm_min(), "0.000000"},
    {-std::numeric_limits<double>::denorm_min(), "-0.000000"},
    {static_cast<double>(0x1p-149f), "0.000000"},
    {static_cast<double>(-std::numeric_limits<float>::denorm_min()), "-0.000000"},
    // large values whole
    {1e22, "10000000000000000000000.000000"},
    {1e23, "99999999999999991611392.000000"},
    {static_cast<double>(FLT_MAX), "340282346638528859811704183484516925440.000000"},
    {static_cast<double>(-FLT_MAX), "-340282346638528859811704183484516925440.000000"},
    {kInfinity, "inf"},
    {-kInfinity, "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "nan"},
};

} // namespace vq::cases
