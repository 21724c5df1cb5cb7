/*
 * Reads a frame rate from text as a ratio, a whole number or a decimal, and writes one back as
 * text. The form is chosen by looking for a slash first and then a point, and each form ends in
 * checkedRate, which reduces the ratio and applies the limits. Text that does not fit leaves
 * through refuse, which throws.
 */
#include "playerkit/frame_rate.h"

#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>

#include "playerkit/host_error.h"

namespace vq::host {
namespace {

constexpr int64_t kNtscNumerator = 1000; // the NTSC rates are M * 1000 / 1001
constexpr int64_t kNtscDenominator = 1001;
// Six decimals make a scale of at most 1000000, which is also kMaxRateDenominator, so a decimal is
// not refused for its denominator.
constexpr size_t kMaxDecimals = 6;

bool parseWhole(std::string_view text, int64_t &value) {
  if (text.empty() || text.size() > 10) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end refuses trailing characters, as in "30x". A leading minus does parse, and
  // checkedRate turns the negative value away.
  return error == std::errc() && end == text.data() + text.size();
}

[[noreturn]] void refuse(const std::string &text, const std::string &why) {
  throw UsageError("--fps: '" + text + "' " + why +
                   "; give whole frames per second (30), a ratio (30000/1001) or a decimal "
                   "(29.97, 12.5)");
}

// The ratio num/den, reduced and checked against the limits.
FrameRate checkedRate(const std::string &text, int64_t num, int64_t den) {
  // Must come first: a ratio such as 30/0 parses, and the checks below assume positive values.
  if (num <= 0 || den <= 0) {
    refuse(text, "is not a positive rate");
  }
  // Reducing before the limits lets 60000000/2000000 through as 30/1.
  const int64_t common = std::gcd(num, den);
  num /= common;
  den /= common;
  if (num > int64_t{kMaxFps} * den) {
    refuse(text, "is more than " + std::to_string(kMaxFps) + " frames per second");
  }
  // Multiplying instead of dividing keeps the test exact: 1/10 passes and 1/11 is refused.
  if (num * kMinFrameSeconds < den) {
    refuse(text, "is less than one frame in " + std::to_string(kMinFrameSeconds) + " seconds");
  }
  if (den > kMaxRateDenominator) {
    refuse(text, "has a denominator over " + std::to_string(kMaxRateDenominator));
  }
  // The limits above hold den to 1000000 and num to 240 times that, so both casts fit.
  return FrameRate(static_cast<int32_t>(num), static_cast<int32_t>(den));
}

// Whether M * 1000 / 1001, rounded half up to `decimals` digits, is `digits` / 10^decimals.
std::optional<int64_t> ntscMultiple(int64_t digits, int64_t scale) {
  // M is the whole number nearest to digits / scale * 1001 / 1000.
  const int64_t m =
      (digits * kNtscDenominator + scale * kNtscNumerator / 2) / (scale * kNtscNumerator);
  // 29.97 arrives as digits 2997 and scale 100, so m is 3049997 / 100000 = 30. Values below about
  // half a frame per second give 0 and name no such rate.
  if (m <= 0) {
    return std::nullopt;
  }
  // round(M * 1000 / 1001 * scale), halves up, in integers
  const int64_t rounded =
      (2 * m * kNtscNumerator * scale + kNtscDenominator) / (2 * kNtscDenominator);
  // For 29.97, m = 30 rounds back to 2997 and matches; 29.95 also gives m = 30, but 2997 is not
  // 2995.
  return rounded == digits ? std::optional<int64_t>(m) : std::nullopt;
}

} // namespace

FrameRate parseFrameRate(const std::string &text) {
  const std::string_view view(text);
  if (const size_t slash = view.find('/'); slash != std::string_view::npos) {
    int64_t num = 0;
    int64_t den = 0;
    if (!parseWhole(view.substr(0, slash), num) || !parseWhole(view.substr(slash + 1), den)) {
      refuse(text, "is not a ratio of two whole numbers");
    }
    return checkedRate(text, num, den);
  }
  const size_t point = view.find('.');
  if (point == std::string_view::npos) {
    int64_t whole = 0;
    if (!parseWhole(view, whole)) {
      refuse(text, "is not a number");
    }
    return checkedRate(text, whole, 1);
  }
  const std::string_view wholePart = view.substr(0, point);
  const std::string_view decimals = view.substr(point + 1);
  int64_t whole = 0;
  int64_t fraction = 0;
  // The digit check is needed besides parseWhole, which would take a minus after the point. An
  // empty whole part counts as 0, so ".5" is read.
  if (decimals.empty() || decimals.size() > kMaxDecimals ||
      decimals.find_first_not_of("0123456789") != std::string_view::npos ||
      (!wholePart.empty() && !parseWhole(wholePart, whole)) || !parseWhole(decimals, fraction)) {
    refuse(text, "is not a decimal with 1 to " + std::to_string(kMaxDecimals) + " decimals");
  }
  int64_t scale = 1;
  for (size_t i = 0; i < decimals.size(); ++i) {
    scale *= 10;
  }
  const int64_t digits = whole * scale + fraction;
  // Without the remainder test "1.00" would become 1000/1001, which also rounds to 1.00.
  if (decimals.size() >= 2 && digits % scale != 0) {
    if (const std::optional<int64_t> m = ntscMultiple(digits, scale)) {
      return checkedRate(text, *m * kNtscNumerator, kNtscDenominator);
    }
  }
  return checkedRate(text, digits, scale);
}

std::string frameRateText(FrameRate rate) {
  if (rate.denominator == 1) {
    return std::to_string(rate.numerator);
  }
  return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

} // namespace vq::host
