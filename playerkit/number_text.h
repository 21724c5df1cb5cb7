// Numbers in messages, as people write them: "99 s", "0.5 s", "12.3 s", "1 frame", "2 frames".
#pragma once

#include <cstdint>
#include <string>

namespace vq::host {

// `value` with at most `decimals` decimals and no trailing zeros (nor a trailing point):
// numberText(99.0) is "99", numberText(0.25) "0.25", numberText(2.0 / 3.0) "0.667".
std::string numberText(double value, int decimals = 3);

// Three significant digits, whole numbers from 100 up: 0.03333 is "0.0333", 12.345 "12.3",
// 99 "99", 3600.4 "3600".
std::string significantText(double value);

// significantText and " s": "12.3 s", "99 s".
std::string secondsText(double seconds);

// A whole number with a comma between groups of three digits: "7", "1,358", "-12,000". Every
// count a message shows is written so; a value meant to be typed back as an option stays plain.
std::string groupedText(int64_t value);

// "1 frame", "0 frames", "1,800 frames": `count` and the noun, plural unless it is one.
std::string countText(int64_t count, const std::string &noun);

} // namespace vq::host
