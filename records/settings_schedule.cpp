/*
 * Parses frame-and-profile pairs and plays them back in frame order. The constructor sorts the
 * changes, and before() walks them with next_, which never goes back, so a change that was loaded
 * is not loaded again.
 */
#include "records/settings_schedule.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vq::records {

SettingsChange parseSettingsChange(const std::string &text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw std::invalid_argument("'" + text + "' is not FRAME=PROFILE");
  }
  SettingsChange change;
  for (size_t i = 0; i < equals; ++i) {
    const char digit = text[i];
    if (digit < '0' || digit > '9') {
      throw std::invalid_argument("'" + text.substr(0, equals) +
                                  "' is not a frame number (0, 1, 2, ...)");
    }
    const int digitValue = digit - '0';
    // Tested before multiplying, so the sum cannot overflow: from 922337203685477580 a further 7
    // just fits, while an 8 is refused.
    if (change.frame > (std::numeric_limits<int64_t>::max() - digitValue) / 10) {
      throw std::invalid_argument("the frame " + text.substr(0, equals) + " is out of range");
    }
    change.frame = change.frame * 10 + digitValue;
  }
  // Only the first '=' separates: "12=a=b.ini" gives frame 12 and the profile "a=b.ini".
  change.profile = text.substr(equals + 1);
  if (change.profile.empty()) {
    throw std::invalid_argument("'" + text + "' names no profile after '='");
  }
  return change;
}

SettingsSchedule::SettingsSchedule(std::vector<SettingsChange> changes)
    : changes_(std::move(changes)) {
  std::stable_sort(
      changes_.begin(), changes_.end(),
      [](const SettingsChange &a, const SettingsChange &b) { return a.frame < b.frame; });
}

void SettingsSchedule::before(int64_t frame,
                              const std::function<void(const std::string &profile)> &load) {
  // With changes at 5, 5 and 9, a call for frame 7 loads both of the first two.
  while (next_ < changes_.size() && changes_[next_].frame <= frame) {
    load(changes_[next_].profile);
    ++next_;
  }
}

} // namespace vq::records
