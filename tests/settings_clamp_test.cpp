// The module's clamping of loaded settings, step by step.
#include <gtest/gtest.h>

#include <limits>

#include "module/velquorandine.h"
#include "settings/clamp.h"
#include "tests/support/settings.h"

namespace {

using vq::testing::describe;
using vq::testing::sameSettings;

constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();
// Every ordered comparison with NaN is false, so a bound tested as x < 0 and one tested as !(x >=
// 0) part ways on this value alone.
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// ---- clamping -----------------------------------------------------------------------------------

TEST(ClampSettings, SevenStepsInOrder) {
  struct Case {
    const char *what;
    // Rows fill this by position: three integers, then MinHue, MaxHue, Brightness and Saturation,
    // so reordering the fields of Settings would silently change what each row tests.
    Settings in;
    Settings out;
  };
  const float inf = kFloatInfinity;
  const float nan = kFloatNaN;
  // Several rows fix the order of the steps, not just the bounds. With MinHue -5 and MaxHue -1,
  // raising MinHue to 0 comes first, then 0 > -1 pulls it to -1; pulling first would end at 0.
  // With 7 and 9, MaxHue must drop to 6 before the pull, or MinHue would stay 7. MaxHue has no
  // lower bound, so -1 and -inf survive.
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
    // The table is const and clamping works in place, so each row is clamped in a copy.
    Settings s = c.in;
    vq::clampSettings(s);
    // A plain == on the floats would fail the NaN MaxHue row, since NaN never equals itself.
    EXPECT_TRUE(sameSettings(s, c.out)) << c.what << ": " << describe(s);
  }
}

} // namespace
